// Tessiva2's settings file on the simulated board: written at exit, loaded
// and saved by its buttons, the reset question, and restored state that is
// bounded and exact.
#include "windowtest.h"

#include "headless.h"
#include "peakmemory.h"
#include "readonlyfolder.h"
#include "sparsefile.h"

class TestWindowSettings : public Tessiva2WindowTest {
    Q_OBJECT

private:
    // The values of the register writes the board got for a target (not
    // the clock status request, which is a block of its own).
    Words registerWrites(uint32_t target)
    {
        Words values;
        for (const auto& block : blocks())
            if (block.size() == 2 && block[0] >> 24 == target)
                values.push_back(block[1]);
        return values;
    }

private slots:
    void init() { enterWorkspace(); }
    void cleanup() { leaveWorkspace(); }

    // "settings.txt" that cannot be written at exit is named on standard
    // error: the window is gone, and the next start would not find them.
    void settingsThatCannotBeStoredAtExitAreReported()
    {
        buildWithSettings(completeSettings(dir->path()));
        QVERIFY(QFile::remove(path("settings.txt")));
        QVERIFY(QDir().mkpath(path("settings.txt")));
        CerrCapture err;
        window.reset();
        QCOMPARE(err.text(), std::string("Error: Could not write \"settings.txt\": Is a directory\n"));

        // A named pipe of that name is opened neither at the start nor at
        // the exit: both would wait on it.
        QVERIFY(QDir().rmdir(path("settings.txt")));
        if (!makeNamedPipe(path("settings.txt")))
            QSKIP("no named pipes here");
        answers->press(QMessageBox::No);   // "Reset settings": the file holds none
        CerrCapture pipeErr;
        build();
        QCOMPARE(answers->seen.last().title, QString("Reset settings"));
        window.reset();
        QCOMPARE(pipeErr.text(),
                 std::string("Error: Settings file cannot be read: \"settings.txt\" is not a regular file\n"
                             "Error: Could not write \"settings.txt\": not a regular file\n"));
    }

    // Load settings of a named pipe, a device or a file above 1 MiB: one
    // line, and the window goes on with what it had (the pipe would hold it
    // until another process writes to it).
    void loadSettingsRefusesWhatIsNoSettingsFile()
    {
        buildWithSettings(completeSettings(dir->path()));
        if (!makeNamedPipe(path("fifo")))
            QSKIP("no named pipes here");
        // A socket stands in for a device: neither is a regular file.
        QVERIFY(makeSocketFile(path("socket")));
        {
            QFile big(path("big.ini"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write("[Acquisition]\nWindowCount=9\n");
            big.write(QByteArray(1024 * 1024, ';'));
        }
        const int windows = w<QSpinBox>("intCycles")->value();
        const struct {
            QString file;
            QString line;
        } cases[] = {
            {path("fifo"), "Error: Settings file cannot be read: \"" + path("fifo") + "\" is not a regular file"},
            {path("socket"), "Error: Settings file cannot be read: \"" + path("socket") + "\" is not a regular file"},
            {path("big.ini"),
             "Error: Settings file too large: \"" + path("big.ini") + "\" holds more than 1048576 bytes"},
        };
        for (const auto& c : cases) {
            answers->choose(c.file);
            CerrCapture err;
            invoke("on_loadSettings_clicked");
            QCOMPARE(QString::fromStdString(err.text()), c.line + "\n");
            QCOMPARE(lastLogLine(), c.line);
        }
        QCOMPARE(answers->pending(), 0);
        QCOMPARE(w<QSpinBox>("intCycles")->value(), windows);
    }

    void settingsFileRoundTrip()
    {
        const Keys keys = completeSettings(dir->path());
        buildWithSettings(keys);
        QVERIFY(answers->seen.isEmpty());
        QCOMPARE(w<QTabWidget>("tabWidget")->currentIndex(), 3);
        // Larger than the test screen: placed where it can be reached.
        QVERIFY2(placementProblems(*window).isEmpty(), qPrintable(placementProblems(*window).join("; ")));
        const Keys placed = withGeometry(keys, *window);
        // The settings read are those sent.
        QCOMPARE(windowsUnit()->settings().windowCount, 7u);
        QVERIFY(windowsUnit()->settings().readActiveTime);
        QCOMPARE(sensor->divider, 10u);
        QCOMPARE(sensor->highTime, 3u);
        QVERIFY(sensor->extTrig);

        // Closing writes every key back unchanged, and nothing else.
        QFile::remove(path("settings.txt"));
        window.reset();
        QStringList wrong = differingKeys(path("settings.txt"), placed);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(keyCount(path("settings.txt")), 28);
        // The headless run reads the same groups.
        SensorControl headless(&log);
        headless.loadSettings(path("settings.txt"));
        QCOMPARE(headless.windowCount, 7u);
        QCOMPARE(headless.windowLength, 123456u);
        QCOMPARE(headless.divider, 10u);
    }

    void loadAndSaveSettingsButtons()
    {
        buildWithDefaults();
        QDir().mkpath(path("copies"));
        // A file's own LastPath wins over where it was loaded from.
        const Keys keys = completeSettings(path("copies"));
        writeSettingsFile(path("loaded.ini"), keys);
        answers->choose(path("loaded.ini"));
        w<QPushButton>("loadSettings")->click();
        QCOMPARE(answers->seen.size(), 1);
        QCOMPARE(answers->seen[0].title, QString("Choose settings file"));
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), 10);
        QCOMPARE(w<QSpinBox>("clkHigh")->value(), 3);
        QCOMPARE(w<QSpinBox>("clkHigh")->maximum(), 9);
        QCOMPARE(w<QLabel>("datasizeLabel")->text(), QString("14.03 kB"));
        QCOMPARE(plot()->xAxis->range(), QCPRange(10, 200));
        // Loading sends nothing; the next poll sends the trigger.
        sim::board().trace().clear();
        invoke("statusTimeout");
        QCOMPARE(sim::board().trace().values(5), Words{});
        QCOMPARE(sim::board().trace().values(3).front(), 0x41110004u);

        answers->choose(path("copies/saved.ini"));
        w<QPushButton>("saveSettings")->click();
        QCOMPARE(answers->seen.size(), 2);
        QCOMPARE(answers->seen[1].title, QString("Choose save file name"));
        QVERIFY2(QRegularExpression(QRegularExpression::escape(path("copies")) + "/settings_\\d{6}_\\d{6}\\.txt$")
                     .match(answers->seen[1].proposedFile).hasMatch(),
                 qPrintable(answers->seen[1].proposedFile));
        QStringList wrong = differingKeys(path("copies/saved.ini"), withGeometry(keys, *window));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        QCOMPARE(keyCount(path("copies/saved.ini")), 28);

        // Cancelled dialogs change nothing.
        answers->cancel();
        answers->cancel();
        w<QPushButton>("loadSettings")->click();
        w<QPushButton>("saveSettings")->click();
        QCOMPARE(answers->seen.size(), 4);
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), 10);
        QCOMPARE(QDir(path("copies")).entryList(QDir::Files).size(), 1);
    }

    void fileWithoutTabIsHandledAsReset()
    {
        writeSettingsFile(path("settings.txt"), {{"Trigger/Divider", 8}});
        answers->press(QMessageBox::Yes);
        build();
        QCOMPARE(answers->seen.size(), 1);
        QCOMPARE(answers->seen[0].title, QString("Reset settings"));
        QCOMPARE(answers->seen[0].text, QString("Are you sure?"));
        QCOMPARE(answers->seen[0].defaultButton, QMessageBox::No);
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), 50);
        window.reset();
        QCOMPARE(keyCount(path("settings.txt")), 28);
    }

    void resetQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps everything") << false;
        QTest::newRow("Yes resets") << true;
    }
    void resetQuestion()
    {
        QFETCH(bool, yes);
        const Keys keys = completeSettings(dir->path());
        buildWithSettings(keys);
        sim::board().trace().clear();
        answers->press(yes ? QMessageBox::Yes : QMessageBox::No);
        w<QPushButton>("resetSettings")->click();
        QCOMPARE(answers->seen.size(), 1);
        QVERIFY2(blocks().empty(), "nothing is sent");

        Keys expected = withGeometry(keys, *window);
        if (yes) {
            const QMap<QString, QVariant> reset = {
                {"Preview/Frequency", 5},  {"Preview/AutoRepeat", false}, {"Preview/FixX", true},
                {"Preview/FixY", false},   {"Preview/Xmin", -0.5},        {"Preview/Xmax", 255.5},
                {"Preview/Ymin", 0.0},     {"Preview/Ymax", 65536.0},
                {"Acquisition/WindowCount", 1}, {"Acquisition/WindowLength", 5000000},
                {"Acquisition/StartDelay", 0}, {"Acquisition/SyncStart", false},
                {"Acquisition/RestartOnTrigger", false}, {"Acquisition/ReadActiveTime", false},
                {"Acquisition/Binary", true}, {"Acquisition/InternalInputDelay", 1},
                {"Acquisition/InternalTriggerDelay", 0}, {"Trigger/Divider", 50},
                {"Trigger/HighTime", 25}, {"Trigger/ExtTrig", false},
            };
            for (auto& k : expected)
                if (reset.contains(k.first))
                    k.second = reset[k.first];
        }
        QFile::remove(path("settings.txt"));
        window.reset();
        QStringList wrong = differingKeys(path("settings.txt"), expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    void firstStartDeclinedShowsTheDefaultDisplay()
    {
        QFile::remove(path("settings.txt"));
        answers->press(QMessageBox::No);
        build();
        QCOMPARE(answers->seen.size(), 1);
        QCOMPARE(plot()->xAxis->range().lower, -0.5);
        QCOMPARE(plot()->xAxis->range().upper, 255.5);
        QCOMPARE(plot()->yAxis->range().lower, 0.0);
        QCOMPARE(plot()->yAxis->range().upper, 65536.0);
    }

    void restoredStateIsBoundedAndExact_data()
    {
        QTest::addColumn<Keys>("changes");
        QTest::addColumn<bool>("load");  // else: read at start
        QTest::addColumn<Keys>("expected");  // widgets and "x"/"y" as lower, upper
        QTest::newRow("axis limits hold at start")
            << Keys{{"Preview/Xmin", -20.0}, {"Preview/Xmax", 900.0},
                    {"Preview/Ymin", -3.0}, {"Preview/Ymax", 1e12}}
            << false << Keys{{"x", QPointF(-0.5, 255.5)}, {"y", QPointF(0, 268435455)}};
        QTest::newRow("high time before a longer divider")
            << Keys{{"Trigger/HighTime", 60}, {"Trigger/Divider", 100}} << true
            << Keys{{"clkDiv", 100}, {"clkHigh", 60}};
        QTest::newRow("high time no divider allows")
            << Keys{{"Trigger/Divider", 10}, {"Trigger/HighTime", 30}} << true
            << Keys{{"clkDiv", 10}, {"clkHigh", 9}};
        // Read at full width, then limited to the control's range: nothing
        // wraps to a small value first.
        QTest::newRow("numbers beyond 32 bits give the maximum")
            << Keys{{"Acquisition/WindowLength", "3000000000"}, {"Acquisition/WindowCount", "4294967297"},
                    {"Acquisition/StartDelay", "99999999999999999999"}} << true
            << Keys{{"intTime", 268435455}, {"intCycles", 268435455}, {"intDelay", 268435455}};
        QTest::newRow("numbers below 32 bits give the minimum")
            << Keys{{"Acquisition/WindowLength", "-2147483649"}, {"Acquisition/InternalInputDelay", "-4294967295"}}
            << false << Keys{{"intTime", 1}, {"acqInputDelay", 0}};
        // A divider that does not read as one keeps the one before (10 in
        // the complete settings), never 1.
        QTest::newRow("text divider keeps the one before")
            << Keys{{"Trigger/Divider", "fast"}} << true << Keys{{"clkDiv", 10}};
        QTest::newRow("divider 2^32 keeps the one before")
            << Keys{{"Trigger/Divider", "4294967296"}} << true << Keys{{"clkDiv", 10}};
        QTest::newRow("negative divider at start keeps the form's")
            << Keys{{"Trigger/Divider", "-7"}} << false << Keys{{"clkDiv", 2}};
    }
    void restoredStateIsBoundedAndExact()
    {
        QFETCH(Keys, changes);
        QFETCH(bool, load);
        QFETCH(Keys, expected);
        const Keys keys = withKeys(completeSettings(dir->path()), changes);
        if (load) {
            // From a state whose divider allows no more than a high time of 3.
            buildWithSettings(completeSettings(dir->path()));
            writeSettingsFile(path("load.ini"), keys);
            answers->choose(path("load.ini"));
            w<QPushButton>("loadSettings")->click();
        } else {
            buildWithSettings(keys);
        }
        for (const auto& e : expected) {
            if (e.first == "x" || e.first == "y") {
                const QCPRange r = e.first == "x" ? plot()->xAxis->range() : plot()->yAxis->range();
                QCOMPARE(QPointF(r.lower, r.upper), e.second.toPointF());
            } else {
                QCOMPARE(w<QSpinBox>(e.first)->value(), e.second.toInt());
            }
        }
    }

    // One settings file gives one trigger and one set of counting windows,
    // whether the window or a headless run reads it: values that do not
    // read as numbers, and missing keys, give the same words and the same
    // line in both. A divider that does not read keeps the form's (the
    // window's first reading, a headless run); the file keeps the user's
    // divider and high time at exit, so that the next start says it again
    // and no high time is lost under the kept divider.
    void unreadableValuesGiveOneRunInWindowAndHeadless_data()
    {
        QTest::addColumn<Keys>("changes");         // over completeSettings
        QTest::addColumn<QStringList>("removed");  // keys left out of the file
        QTest::addColumn<QString>("line");         // on standard error, both ways
        QTest::addColumn<Words>("trigger");        // the trigger words, both ways

        const Words storedTrigger{0x41110004, 0x60000006, 0x70000002};  // 10, high time 3
        // The form's divider 2 under the external trigger, high time 25
        // limited to 1.
        const Words keptTrigger{0x41110000, 0x60000000, 0x70000000};
        const QString kept = "Trigger divider \"%1\" is not a number from 0 to 4294967295: 2 is kept.";
        for (const char* divider : {"fast", "-1", "4294967296", "", "7x"}) {
            QTest::newRow(qPrintable(QString("divider \"%1\"").arg(divider)))
                << Keys{{"Trigger/Divider", QString(divider)}, {"Trigger/HighTime", 25}} << QStringList()
                << kept.arg(divider) << keptTrigger;
        }
        QTest::newRow("counts that are no numbers")
            << Keys{{"Trigger/HighTime", "x"}, {"Acquisition/WindowCount", "many"},
                    {"Acquisition/WindowLength", ""}, {"Acquisition/StartDelay", "-5"},
                    {"Acquisition/InternalInputDelay", "abc"}, {"Acquisition/InternalTriggerDelay", "99"}}
            << QStringList() << QString() << Words{0x41110004, 0x60000008, 0x70000000};
        QTest::newRow("missing counts")
            << Keys{} << QStringList{"Acquisition/WindowCount", "Acquisition/WindowLength",
                                     "Acquisition/InternalInputDelay", "Trigger/HighTime"}
            << QString() << Words{0x41110004, 0x60000008, 0x70000000};
        QTest::newRow("missing divider") << Keys{} << QStringList{"Trigger/Divider"} << QString()
                                         << Words{0x41100000};
        QTest::newRow("readable values") << Keys{} << QStringList() << QString() << storedTrigger;
    }
    void unreadableValuesGiveOneRunInWindowAndHeadless()
    {
        QFETCH(Keys, changes);
        QFETCH(QStringList, removed);
        QFETCH(QString, line);
        QFETCH(Words, trigger);
        Keys keys;
        for (const auto& k : withKeys(completeSettings(dir->path()), changes))
            if (!removed.contains(k.first))
                keys.append(k);
        writeSettingsFile(path("settings.txt"), keys);
        const QStringList expectedLines = line.isEmpty() ? QStringList() : QStringList{line};

        // The headless run of the file.
        sim::SimConfig config;
        config.program = sim::Program::Tessiva2;
        sim::reset(config);
        Words headlessTrigger, headlessWindows;
        {
            SensorControl headless(&std::cerr);
            CerrCapture err;
            QCOMPARE(runHeadless(headless, path("settings.txt"), path("out.txt")), 0);
            QCOMPARE(QString::fromStdString(err.text()).split('\n', Qt::SkipEmptyParts), expectedLines);
            headlessTrigger = registerWrites(3);
            headlessWindows = registerWrites(5);
        }
        QVERIFY(!headlessWindows.empty() && headlessWindows.back() == 0);  // the start
        headlessWindows.pop_back();

        // The window from the same file, twice: at its first start and after
        // its exit wrote the file back.
        for (int start = 0; start < 2; ++start) {
            {
                CerrCapture err;
                build();
                QCOMPARE(QString::fromStdString(err.text()).split('\n', Qt::SkipEmptyParts), expectedLines);
            }
            QCOMPARE(answers->seen.size(), 0);
            const Words windowTrigger = registerWrites(3);
            QCOMPARE(windowTrigger, headlessTrigger);
            QCOMPARE(windowTrigger, trigger);
            QCOMPARE(registerWrites(5), headlessWindows);
            window.reset();
        }
        // Nothing the window could not read was replaced by what it kept.
        if (line.isEmpty())
            return;
        QSettings stored(path("settings.txt"), QSettings::IniFormat);
        for (const auto& k : keys) {
            if (k.first == "Trigger/Divider" || k.first == "Trigger/HighTime")
                QCOMPARE(stored.value(k.first).toString(), k.second.toString());
        }
    }

    // Once the user sets the trigger, the controls' values are stored.
    void keptDividerGivesWayToTheUsersTrigger()
    {
        buildWithSettings(withKeys(completeSettings(dir->path()),
                                   {{"Trigger/Divider", "fast"}, {"Trigger/HighTime", 25}}));
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), 2);
        w<QSpinBox>("clkDiv")->setValue(60);
        w<QSpinBox>("clkHigh")->setValue(30);
        window.reset();
        QSettings stored(path("settings.txt"), QSettings::IniFormat);
        QCOMPARE(stored.value("Trigger/Divider").toInt(), 60);
        QCOMPARE(stored.value("Trigger/HighTime").toInt(), 30);
    }

    // A loaded file keeps its own values; "settings.txt" takes the divider
    // the window kept and runs with, so the next start runs as this session.
    void loadedUnreadableDividerStoresWhatTheWindowRuns()
    {
        buildWithSettings(completeSettings(dir->path()));
        const Keys loaded = withKeys(completeSettings(dir->path()),
                                     {{"Trigger/Divider", "fast"}, {"Trigger/HighTime", 25}});
        writeSettingsFile(path("load.ini"), loaded);
        answers->choose(path("load.ini"));
        {
            CerrCapture err;
            w<QPushButton>("loadSettings")->click();
        }
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), 10);
        QCOMPARE(w<QSpinBox>("clkHigh")->value(), 9);
        window.reset();
        QSettings stored(path("settings.txt"), QSettings::IniFormat);
        QCOMPARE(stored.value("Trigger/Divider").toString(), QString("10"));
        QCOMPARE(stored.value("Trigger/HighTime").toString(), QString("9"));
        QCOMPARE(QSettings(path("load.ini"), QSettings::IniFormat).value("Trigger/Divider").toString(),
                 QString("fast"));
    }

    void geometryIsBoundedToTheScreen()
    {
        Keys keys = completeSettings(dir->path());
        for (auto& k : keys) {
            if (k.first == "MainWindow/Size")
                k.second = QSize(33000, 33000);
            if (k.first == "MainWindow/Pos")
                k.second = QPoint(-99999, -99999);
        }
        buildWithSettings(keys);
        QVERIFY2(placementProblems(*window).isEmpty(), qPrintable(placementProblems(*window).join("; ")));
    }

    void lastPathAsUtf8AndEmpty()
    {
        // A UTF-8 path typed into the file by hand comes back as typed.
        const QString folder = path(QStringLiteral("Mess\u00e9_\u6e2c\u5b9a"));
        QVERIFY(QDir().mkpath(folder));
        writeSettingsFile(path("settings.txt"), completeSettings(QString()));
        {
            QFile f(path("settings.txt"));
            QVERIFY(f.open(QIODevice::Append));
            f.write("\n[MainWindow]\nLastPath=" + folder.toUtf8() + "\n");
        }
        build();
        answers->cancel();
        w<QPushButton>("saveSettings")->click();
        QVERIFY2(answers->seen.last().proposedFile.startsWith(folder + "/settings_"),
                 qPrintable(answers->seen.last().proposedFile));
        window.reset();
        QCOMPARE(SettingsFile(path("settings.txt")).value("MainWindow/LastPath").toString(), folder);

        // No last path: proposals and automatic names lie in the working directory.
        buildWithSettings(completeSettings(QString()));
        answers->cancel();
        w<QPushButton>("saveSettings")->click();
        w<QCheckBox>("checkAutoUpdate")->setChecked(false);
        w<QPushButton>("startPreviewButton")->click();   // one frame to save
        answers->cancel();
        w<QPushButton>("savePreviewButton")->click();
        for (int i : {1, 2})
            QCOMPARE(QFileInfo(answers->seen.at(i).proposedFile).path(), QDir::currentPath());
        // A run series of one run saves its file there too.
        w<QSpinBox>("repeatCount")->setValue(1);
        w<QSpinBox>("intCycles")->setValue(1);
        w<QPushButton>("intRunButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w<QPushButton>("intSaveButton")->isEnabled(), 10000);
        QCOMPARE(QDir::current().entryList({"int_*.txt"}, QDir::Files).size(), 1);
    }

    // A settings file of a gigabyte (sparse) at the start, in Load settings,
    // as the target of Save settings and at the exit: none is read (memory
    // stays that of a small file; the start took half a minute and a
    // gigabyte), the refused ones are named in one line each, the one the
    // user saved over is replaced, and "settings.txt" is left as it was.
    void settingsOfAGigabyteAreNeverRead()
    {
        const QByteArray head = "[MainWindow]\nTab=2\n[Trigger]\nDivider=8\n";
        for (const char* name : {"settings.txt", "load.ini", "saved.ini"})
            QVERIFY(makeSparseFile(path(name), head));
        const qint64 before = peakMemoryBytes(PeakOf::ThisProcess);
        const std::string tooLarge = " holds more than 1048576 bytes";
        CerrCapture err;
        answers->press(QMessageBox::No);   // "Reset settings": nothing was read
        build();
        QCOMPARE(answers->pending(), 0);
        QCOMPARE(answers->seen.last().title, QString("Reset settings"));
        QCOMPARE(err.lines(),
                 std::vector<std::string>{"Error: Settings file too large: \"settings.txt\"" + tooLarge});
        const int divider = w<QSpinBox>("clkDiv")->value();
        QVERIFY(divider != 8);
        err.clear();

        answers->choose(path("load.ini"));
        invoke("on_loadSettings_clicked");
        const std::string loadLine =
            "Error: Settings file too large: \"" + path("load.ini").toStdString() + "\"" + tooLarge;
        QCOMPARE(err.lines(), std::vector<std::string>{loadLine});
        QCOMPARE(lastLogLine(), QString::fromStdString(loadLine));
        QCOMPARE(w<QSpinBox>("clkDiv")->value(), divider);
        err.clear();

        answers->seen.clear();
        answers->choose(path("saved.ini"));
        answers->press(QMessageBox::Yes);   // replace the existing file
        invoke("on_saveSettings_clicked");
        QCOMPARE(answers->pending(), 0);
        for (const ModalAnswerer::Seen& seen : answers->seen)
            QVERIFY2(seen.title != "Save failed", qPrintable(seen.text));
        QVERIFY(QFileInfo(path("saved.ini")).size() < 100000);
        QCOMPARE(keyCount(path("saved.ini")), 28);
        QCOMPARE(QSettings(path("saved.ini"), QSettings::IniFormat).value("Trigger/Divider").toInt(), divider);
        QCOMPARE(err.text(), std::string());

        window.reset();
        QCOMPARE(err.lines(), std::vector<std::string>{"Error: Settings file too large: \"settings.txt\""
                                                       + tooLarge
                                                       + ": left as it is, the settings were not stored"});
        QVERIFY(sparseFileUnchanged(path("settings.txt"), head));
        QVERIFY(sparseFileUnchanged(path("load.ini"), head));
        if (before >= 0)
            QVERIFY2(peakMemoryBytes(PeakOf::ThisProcess) - before < 256 * 1024 * 1024,
                     "a settings file of a gigabyte was read");
    }

    // Save settings over a file that holds no settings (a note chosen by
    // mistake): the file then holds the settings alone, and nothing claims
    // that they were not stored.
    void saveSettingsOverTextThatIsNoSettings()
    {
        buildWithSettings(completeSettings(dir->path()));
        {
            QFile note(path("note.txt"));
            QVERIFY(note.open(QIODevice::WriteOnly));
            note.write("just a note, no settings\n");
        }
        answers->seen.clear();
        answers->choose(path("note.txt"));
        answers->press(QMessageBox::Yes);   // replace the existing file
        CerrCapture err;
        invoke("on_saveSettings_clicked");
        QCOMPARE(answers->pending(), 0);
        for (const ModalAnswerer::Seen& seen : answers->seen)
            QVERIFY2(seen.title != "Save failed", qPrintable(seen.text));
        QCOMPARE(err.text(), std::string());
        QFile saved(path("note.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(!saved.readAll().contains("just a note"));
        QCOMPARE(keyCount(path("note.txt")), 28);
        QCOMPARE(QSettings(path("note.txt"), QSettings::IniFormat).value("Trigger/Divider").toInt(), 10);
    }

    // Save settings over a file on a read-only file system, and the exit in
    // a working directory there: the box and the line give the system's
    // cause, and the older files stay.
    void settingsOnAReadOnlyFileSystemNameTheCause()
    {
        ReadOnlyFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "[Older]\nName=old\n";
        QVERIFY(folder.put("settings.txt", older));
        QVERIFY(folder.put("copy.ini", older));
        folder.seal();
        if (!folder.isReadOnly())
            QSKIP("no read-only file system can be mounted here");
        buildWithSettings(completeSettings(dir->path()));
        answers->seen.clear();
        answers->choose(folder.filePath("copy.ini"));
        answers->press(QMessageBox::Yes);   // replace the existing file
        answers->press(QMessageBox::Ok);
        invoke("on_saveSettings_clicked");
        QCOMPARE(answers->seen.last().title, QString("Save failed"));
        QCOMPARE(answers->seen.last().text,
                 "Could not write " + QDir::toNativeSeparators(folder.filePath("copy.ini"))
                     + ": Read-only file system.");
        const QString work = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        CerrCapture err;
        window.reset();
        QDir::setCurrent(work);
        QCOMPARE(err.text(), std::string("Error: Could not write \"settings.txt\": Read-only file system\n"));
        for (const char* name : {"settings.txt", "copy.ini"}) {
            QFile kept(folder.filePath(name));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), older);
        }
    }
};

int main(int argc, char* argv[])
{
    // As the program does: the window is laid out at the desktop scale.
    enableDesktopScaling();
    QApplication app(argc, argv);
    TestWindowSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_settings.moc"
