// Tessiva2's command line: -s/--settings <file> (default "settings.txt"),
// -r/--results <file>, help and version.
#pragma once

#include <QString>

class QCommandLineParser;

struct CommandLine {
    QString settingsFile;
    QString resultsFile;

    // The headless run needs both names: -s "" keeps the window even with -r.
    bool headless() const { return !settingsFile.isEmpty() && !resultsFile.isEmpty(); }
};

// Description, help, version and the two options, in that order.
void setUpCommandLine(QCommandLineParser& parser);
// The option values after the parser has processed the arguments.
CommandLine commandLineValues(const QCommandLineParser& parser);
