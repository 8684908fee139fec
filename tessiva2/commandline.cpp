#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

void setUpCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription("Tessiva2 intensity only computer software");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringList{"s", "settings"}, "Read settings from <file>",
                                        "file", "settings.txt"));
    parser.addOption(QCommandLineOption(QStringList{"r", "results"}, "Store results in <file>", "file"));
}

CommandLine commandLineValues(const QCommandLineParser& parser)
{
    return CommandLine{parser.value("settings"), parser.value("results")};
}
