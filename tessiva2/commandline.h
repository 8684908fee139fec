// Tessiva2's command line: -s/--settings <file> (default "settings.txt"),
// -r/--results <file>, help and version.
#pragma once

#include <QString>
#include <QStringList>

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

// The arguments less the options that a GUI application takes for itself
// (-platform NAME, -style NAME, -reverse, ...; also with two dashes), and
// less their values. The program must tell its own options, and mistakes in
// them, before it knows whether it needs a display at all.
QStringList withoutWindowSystemOptions(const QStringList& arguments);
