// The run data file in its two forms, the command line's choice between the
// headless run and the window, and the options a GUI application takes itself.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include "commandline.h"
#include "runfile.h"

// Google Test finds PrintTo by argument-dependent lookup, so defining it in QString's namespace
// makes failed comparisons print the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A file that cannot be opened reads as "<missing>", so the comparison fails with a readable value
// instead of matching empty content.
QByteArray contents(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The words cover zero, one, four distinct bytes, the largest 32-bit value and a zero low byte, so
// byte order and unsigned printing both show.
const std::vector<uint32_t> kWords = {0, 1, 0x12345678, 4294967295u, 4096};

TEST(RunFile, BinaryIsTheWordsLittleEndianBackToBack)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("run.dat");
    ASSERT_EQ(writeRunFile(name, kWords, true), QString());
    // 0x12345678 is stored as 78 56 34 12, with no header or separator between words.
    const QByteArray expected("\x00\x00\x00\x00"
                              "\x01\x00\x00\x00"
                              "\x78\x56\x34\x12"
                              "\xff\xff\xff\xff"
                              "\x00\x10\x00\x00", 20);
    EXPECT_EQ(contents(name), expected);
}

TEST(RunFile, TextIsOneUnsignedDecimalPerLine)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("run.txt");
    ASSERT_EQ(writeRunFile(name, kWords, false), QString());
#ifdef Q_OS_WIN
    EXPECT_EQ(contents(name), QByteArray("0\r\n1\r\n305419896\r\n4294967295\r\n4096\r\n"));
#else
    EXPECT_EQ(contents(name), QByteArray("0\n1\n305419896\n4294967295\n4096\n"));
#endif
}

TEST(RunFile, ReplacesALongerFileWhole)
{
    QTemporaryDir dir;
    for (bool binary : {true, false}) {
        const QString name = dir.filePath(binary ? "old.dat" : "old.txt");
        {
            QFile old(name);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(1000, 'x'));
        }
        // Writing one word and then none over a 1000-byte file must leave exactly the new content.
        // An empty word list gives an empty file.
        ASSERT_EQ(writeRunFile(name, {7}, binary), QString());
        EXPECT_EQ(contents(name), binary ? QByteArray("\x07\x00\x00\x00", 4) : QByteArray("7\n"));
        ASSERT_EQ(writeRunFile(name, {}, binary), QString());
        EXPECT_EQ(contents(name), QByteArray());
    }
}

TEST(RunFile, UncreatableFileIsAFailureAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("no/such/folder/run.txt");
    EXPECT_FALSE(writeRunFile(name, kWords, false).isEmpty());
    EXPECT_FALSE(writeRunFile(name, kWords, true).isEmpty());
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_EQ(writeRunFile(dir.path(), kWords, true), "Is a directory") << "a folder is not a file";
}

TEST(CommandLine, HeadlessNeedsBothASettingsAndAResultsName)
{
    // The settings name defaults to settings.txt, and an explicit empty value clears it.
    // headless() needs both names non-empty, so -r alone runs headless on settings.txt.
    const struct {
        QStringList arguments;
        QString settingsFile, resultsFile;
        bool headless;
    } cases[] = {
        {{}, "settings.txt", "", false},
        {{"-r", "out.txt"}, "settings.txt", "out.txt", true},
        {{"--results", "out.txt", "--settings", "my.ini"}, "my.ini", "out.txt", true},
        {{"-s", "", "-r", "out.txt"}, "", "out.txt", false},
        {{"-s", "my.ini"}, "my.ini", "", false},
        {{"-r", ""}, "settings.txt", "", false},
    };
    for (const auto& c : cases) {
        QCommandLineParser parser;
        setUpCommandLine(parser);
        // The program name comes first, because QCommandLineParser takes the first entry as the
        // application.
        ASSERT_TRUE(parser.parse(QStringList{"Tessiva2"} + c.arguments)) << parser.errorText().toStdString();
        const CommandLine values = commandLineValues(parser);
        const std::string args = c.arguments.join(' ').toStdString();
        EXPECT_EQ(values.settingsFile, c.settingsFile) << args;
        EXPECT_EQ(values.resultsFile, c.resultsFile) << args;
        EXPECT_EQ(values.headless(), c.headless) << args;
    }
}

TEST(CommandLine, OptionsTakeAValueAndUnknownOnesFail)
{
    QCommandLineParser parser;
    setUpCommandLine(parser);
    EXPECT_FALSE(parser.parse({"Tessiva2", "-r"})) << "-r needs its file";
    QCommandLineParser other;
    setUpCommandLine(other);
    EXPECT_FALSE(other.parse({"Tessiva2", "--batch"}));
}

TEST(CommandLine, GuiApplicationOptionsAreSetAsideWithTheirValues)
{
    const struct {
        QStringList arguments, kept;
    } cases[] = {
        {{"-platform", "offscreen", "-r", "out.txt"}, {"-r", "out.txt"}},
        {{"--style", "fusion", "-s", "my.ini", "-reverse"}, {"-s", "my.ini"}},
        {{"-style=fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1234", "--version"}, {"--version"}},
        {{"-geometry", "640x480", "--bogus"}, {"--bogus"}},
        // After "--" everything is the program's.
        {{"--", "-platform", "x"}, {"--", "-platform", "x"}},
    };
    // Qt's window-system options are removed together with their value, whether it follows
    // (-platform offscreen) or is attached (-style=fusion). Flags such as -reverse are removed
    // alone. Unknown options and --version stay for the program's parser.
    for (const auto& c : cases)
        EXPECT_EQ(withoutWindowSystemOptions(QStringList{"Tessiva2"} + c.arguments), QStringList{"Tessiva2"} + c.kept)
            << c.arguments.join(' ').toStdString();
}

}  // namespace
