// Quorrel: the camera's configuration-flash programmer.
#include <QApplication>
#include <QCommandLineParser>

#include "desktopscaling.h"
#include "mainwindow.h"

int main(int argc, char* argv[])
{
    enableDesktopScaling();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    QApplication::setApplicationVersion(QStringLiteral("21.6.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Spartan-6 FPGA flash programmer"));
    parser.addHelpOption();
    parser.addVersionOption();
    // For --help or --version, and on an unknown option, process prints its text and ends the
    // program here, before any window or device is touched.
    parser.process(app);

    // Its constructor connects to the device and may exit at once when none is found and the user
    // declines.
    MainWindow window;
    window.show();
    // After exec returns, the window's destructor stores the settings.
    return app.exec();
}
