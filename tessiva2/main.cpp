// Entry of Tessiva2: the command line, the one SensorControl of the
// program, and either the headless run or the main window.
#include <iostream>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include "commandline.h"
#include "desktopscaling.h"
#include "headless.h"
#include "mainwindow.h"
#include "sensorcontrol.h"

namespace {

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Only the window gets a GUI application, which needs a display: the
// headless run, help, version and a command line with a mistake in it must
// work without one. The arguments are looked at once, less the GUI
// application's own options, before any application object exists.
bool needsWindow(const QStringList& arguments)
{
    QCommandLineParser parser;
    setUpCommandLine(parser);
    if (!parser.parse(withoutWindowSystemOptions(arguments)))
        return false;   // the parser reports the mistake
    if (parser.isSet("help") || parser.isSet("help-all") || parser.isSet("version"))
        return false;
    return !commandLineValues(parser).headless();
}

}  // namespace

int main(int argc, char* argv[])
{
    const QStringList arguments = argumentsOf(argc, argv);
    const bool window = needsWindow(arguments);
    enableDesktopScaling();
    std::unique_ptr<QCoreApplication> app(window ? new QApplication(argc, argv)
                                                 : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName("Tessiva2 Intensity");
    QCoreApplication::setApplicationVersion("21.1.0");

    QCommandLineParser parser;
    setUpCommandLine(parser);
    // Help, version and malformed command lines end the program here, with
    // the parser's text and status 0 or 1. The GUI application has taken
    // its own options from the arguments; without it they are left out here.
    if (window)
        parser.process(*app);
    else
        parser.process(withoutWindowSystemOptions(arguments));
    const CommandLine options = commandLineValues(parser);

    // Declared before the window, so that it outlives it.
    SensorControl sensor(&std::cerr);

    if (options.headless())
        return runHeadless(sensor, options.settingsFile, options.resultsFile);

    MainWindow mainWindow(&sensor);
    mainWindow.show();
    return app->exec();
}
