// Entry of Tessiva: application identity, command line, the main window and
// the event loop. With -r the window runs one acquisition while it is built
// and ends the process, with status 0 only when the results file holds the
// whole acquisition; the event loop never runs then.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>

#include "desktopscaling.h"
#include "mainwindow.h"

int main(int argc, char *argv[])
{
    enableDesktopScaling();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessiva"));
    QCoreApplication::setApplicationVersion(QStringLiteral("17.4.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tessiva computer software"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settingsOption(
        {QStringLiteral("s"), QStringLiteral("settings")},
        QStringLiteral("Read settings from <file>"), QStringLiteral("file"),
        QStringLiteral("settings.txt"));
    parser.addOption(settingsOption);
    const QCommandLineOption resultsOption(
        {QStringLiteral("r"), QStringLiteral("results")},
        QStringLiteral("Store results in <file>"), QStringLiteral("file"));
    parser.addOption(resultsOption);
    // Help, version and malformed command lines end the program here.
    parser.process(app);

    MainWindow window(parser.value(settingsOption), parser.value(resultsOption));
    window.show();
    return app.exec();
}
