/*
 * Declares Tessiva2's options on a QCommandLineParser and reads their values back. It also strips
 * the options a GUI application would consume, so the parser can check the command line before any
 * application object exists.
 */
#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

void setUpCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription("Tessiva2 intensity only computer software");
    parser.addHelpOption();
    parser.addVersionOption();
    // With this default, "settings" always has a value, so only -r or an explicit -s "" decides
    // the headless run.
    parser.addOption(QCommandLineOption(QStringList{"s", "settings"}, "Read settings from <file>",
                                        "file", "settings.txt"));
    // No default: without -r the value is empty and the window opens.
    parser.addOption(QCommandLineOption(QStringList{"r", "results"}, "Store results in <file>", "file"));
}

CommandLine commandLineValues(const QCommandLineParser& parser)
{
    return CommandLine{parser.value("settings"), parser.value("results")};
}

QStringList withoutWindowSystemOptions(const QStringList& arguments)
{
    // What QGuiApplication, its platform plugins and QApplication remove
    // from the arguments.
    static const QStringList withValue{"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                       "qwindowicon", "icon", "session", "display", "name",
                                       "style", "stylesheet"};
    static const QStringList flags{"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The program name, positional arguments and everything after "--"
        // are the program's own.
        if (i == 0 || !argument.startsWith('-') || argument.size() < 2) {
            kept << argument;
            continue;
        }
        if (argument == "--") {
            kept << arguments.mid(i);
            break;
        }
        // One or two dashes are stripped alike: "--style=fusion" and "-style=fusion" both give the
        // name "style".
        const QString option = argument.mid(argument.startsWith("--") ? 2 : 1);
        const int equals = option.indexOf('=');
        const QString name = equals < 0 ? option : option.left(equals);
        // Such an option drops its value too: "-style fusion" skips both arguments,
        // "-style=fusion" only itself.
        if (withValue.contains(name)) {
            if (equals < 0)
                ++i;   // the value is the next argument
            continue;
        }
        // Flags match the whole option, so "-reverse=1" stays; qmljsdebugger is dropped with or
        // without "=value".
        if (flags.contains(option) || name == "qmljsdebugger")
            continue;
        kept << argument;
    }
    return kept;
}
