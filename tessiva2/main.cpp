// Entry of Tessiva2: the command line, the one SensorControl of the
// program, and either the headless run or the main window.
#include <iostream>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include "commandline.h"
#include "headless.h"
#include "mainwindow.h"
#include "sensorcontrol.h"

namespace {

// The headless run must start without a display, and so must help and
// version: only the window gets a GUI application. The arguments are looked
// at once before any application object exists to choose its class; the
// chosen application then processes them for real.
bool needsWindow(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    setUpCommandLine(parser);
    // Options unknown here may be the GUI application's own (-platform,
    // -style); only it can tell them from mistakes.
    if (!parser.parse(arguments))
        return true;
    if (parser.isSet("help") || parser.isSet("help-all") || parser.isSet("version"))
        return false;
    return !commandLineValues(parser).headless();
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool window = needsWindow(argc, argv);
    std::unique_ptr<QCoreApplication> app(window ? new QApplication(argc, argv)
                                                 : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName("Tessiva2 Intensity");
    QCoreApplication::setApplicationVersion("21.1.0");

    QCommandLineParser parser;
    setUpCommandLine(parser);
    // Help, version and malformed command lines end the program here.
    parser.process(*app);
    const CommandLine options = commandLineValues(parser);

    // Declared before the window, so that it outlives it.
    SensorControl sensor(&std::cerr);

    if (options.headless())
        return runHeadless(sensor, options.settingsFile, options.resultsFile);

    MainWindow mainWindow(&sensor);
    mainWindow.show();
    return app->exec();
}
