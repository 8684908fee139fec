// Entry of Tessiva2: the command line, the one SensorControl of the
// program, and the headless run.
#include <iostream>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "commandline.h"
#include "headless.h"
#include "sensorcontrol.h"

int main(int argc, char* argv[])
{
    // A core application: the headless run must start without a display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Tessiva2 Intensity");
    QCoreApplication::setApplicationVersion("21.1.0");

    QCommandLineParser parser;
    setUpCommandLine(parser);
    parser.process(app);
    const CommandLine options = commandLineValues(parser);

    SensorControl sensor(&std::cerr);

    if (options.headless())
        return runHeadless(sensor, options.settingsFile, options.resultsFile);

    std::cerr << "Tessiva2: the window is not built in this version; use -s FILE -r FILE" << std::endl;
    return 1;
}
