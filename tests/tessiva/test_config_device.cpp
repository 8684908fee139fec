// Tessiva's window configuring the simulated board: the words of the
// counter units, the TDC engine, the multiplexer, the pixel masks and the
// rotation as the board's trace holds them.
#include "configdevicetest.h"

using namespace configdevicetest;

// Each slot builds a window from the fixture's base settings, drives it, and reads back the blocks
// the board's trace recorded by target register, together with the state the simulated board
// decoded from them.
class TestConfigDevice : public TessivaWindowTest {
    Q_OBJECT

private slots:
    // Each test gets a fresh work directory, and entering it must succeed before the window is
    // built.
    void init() { QVERIFY(enterWorkDirectory()); }
    void cleanup() { leaveWorkDirectory(); }

    // Qt Test runs each _data slot first and then the matching test once per row.
    void resetSendsTheWholeConfigurationInOrder();
    void engineWordFollowsTheControls_data();
    void engineWordFollowsTheControls();
    void counterTimingPerReferenceClock_data();
    void counterTimingPerReferenceClock();
    void moduleBlockCarriesOffsetModeAndCompression_data();
    void moduleBlockCarriesOffsetModeAndCompression();
    void frameFollowsTheMultiplexer();
    void constructionSendsEveryPixelsRotation();
    void memorySwitchButtonSwitchesOnly();
    void maskedPixelsLeaveTheFrameAndReachTheModules();
    void everyPixelMaskedLeavesAnEmptyFrame();
    void timestampModeSwitchesCorrectionAndRotationOff();
    void correctionLongerThanTheFrameBufferIsRefusedAtStart();
};

// Checks every block of a reset, in order and word for word, and then what the simulated board
// made of them.
void TestConfigDevice::resetSendsTheWholeConfigurationInOrder()
{
    auto w = build(baseSettings());
    const std::vector<Words> blocks = configurationOfAReset(*w);

    std::vector<Words> expected = {
        // Trigger: internal source, divider 50, high time 25. The clock code
        // is not among them: the status just read reports it.
        registerBlock(3, 0x41110018),
        registerBlock(3, 0x60000018),
        registerBlock(3, 0x70000018),
        // Counter timing: 500000 cycles at 80 MHz.
        registerBlock(5, 0x20000989),
        registerBlock(6, 0x2001312D),
        // Counter units, each word to both.
        registerBlock(5, 0x30000006),
        registerBlock(6, 0x30000006),
        registerBlock(5, 0x50000007),
        registerBlock(6, 0x50000007),
        registerBlock(5, 0x604C4B3E),
        registerBlock(6, 0x604C4B3E),
        // TDC engine: engine word, delay, modules, length, multiplexer, time.
        registerBlock(4, 0x5000AE83),
        registerBlock(4, 0xC0000000),
    };
    // 257 words: the header word 0x04000100, which later tests use to find this block, then one
    // word per module, each 0x40000000 with the base settings.
    Words modules(257, 0x40000000);
    modules[0] = 0x04000100;
    expected.push_back(modules);
    // The length word carries 700 / 2 − 1 = 349 (0x15D), matching the board's 350 histogram words
    // below.
    expected.push_back(registerBlock(4, 0xB000015D));
    expected.push_back(registerBlock(4, 0x20000000));
    expected.push_back(registerBlock(4, 0x6007A11F));

    // Comparing the counts first makes a missing or extra block fail plainly; the loop then names
    // the first differing block, with up to 60 hex characters of each side.
    QCOMPARE(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        QVERIFY2(blocks[i] == expected[i],
                 qPrintable(QString("block %1: %2 instead of %3")
                                .arg(i)
                                .arg(hexWords(blocks[i]).left(60), hexWords(expected[i]).left(60))));

    // The board took it as meant.
    const sim::TdcState &tdc = tdcState();
    // The board's reading of those words: 700 raw bins held in 350 histogram words, the
    // 500000-cycle time, and the counter settings of targets 5 and 6.
    QCOMPARE(tdc.rawLengthBins(), 700u);
    QCOMPARE(tdc.histogramWords, 350u);
    QCOMPARE(tdc.acquisitionTime, 500000u);
    QCOMPARE(tdc.systemClockCode(), 3u);
    QCOMPARE(counterSettings(6).windowLength, 5000000u);
    QCOMPARE(counterSettings(5).windowDelay, 7u);
}

// Each row gives the controls, then the single engine word and the single length word that target
// 4 must receive.
void TestConfigDevice::engineWordFollowsTheControls_data()
{
    QTest::addColumn<Keys>("controls");
    QTest::addColumn<uint>("engine");
    QTest::addColumn<uint>("length");

    QTest::newRow("80 MHz, 700 bins, the three switches on")
        << Keys{} << 0x5000AE83u << 0xB000015Du;
    QTest::newRow("switches off, waiting for the reference")
        << Keys{{"acqMuxSwitch", false}, {"acqMemSwitch", false}, {"acqReadMem", false},
                {"acqSync", true}}
        << 0x5780AE83u << 0xB000015Du;
    // Timestamps: the length is counted twice in the engine word and in the
    // histogram length.
    QTest::newRow("66 MHz, last timestamps, TDC trigger everywhere")
        << Keys{{"refClkCombo", 5}, {"memoryModeCombo", 1}, {"rawHistLength", 300},
                {"refCombo", 1}, {"acqSync", true}, {"syncSigCombo", 1},
                {"acqMemSwitch", false}}
        << 0x5AC09580u << 0xB000012Bu;
    // 1024 bins give a length word of 1024 / 2 − 1 = 511 (0x1FF).
    QTest::newRow("100 MHz, 1024 bins") << Keys{{"refClkCombo", 7}, {"rawHistLength", 1024}}
                                        << 0x5000FF81u << 0xB00001FFu;
}

void TestConfigDevice::engineWordFollowsTheControls()
{
    QFETCH(Keys, controls);
    QFETCH(uint, engine);
    QFETCH(uint, length);
    auto w = build(baseSettings());
    setControls(*w, controls);
    // Keeps only the values sent to the TDC target 4 during a reset.
    const Words values = registerValues(configurationOfAReset(*w), 4);

    Words engineWords, lengthWords;
    // The top four bits pick out the engine word (5) and the length word (B); in the timestamp row
    // the length 0x12B is 300 − 1, where 300 histogram bins would give 149.
    for (uint32_t v : values) {
        if (v >> 28 == 0x5)
            engineWords.push_back(v);
        if (v >> 28 == 0xB)
            lengthWords.push_back(v);
    }
    // A reset sends exactly one of each, and the board keeps the engine word as it was sent.
    QCOMPARE(engineWords, Words{engine});
    QCOMPARE(lengthWords, Words{length});
    QCOMPARE(tdcState().engineWord, uint32_t(engine));
}

// The reference index, the window in cycles, and the one timing word expected for each counter
// target.
void TestConfigDevice::counterTimingPerReferenceClock_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("acqTime");
    QTest::addColumn<uint>("target5");
    QTest::addColumn<uint>("target6");
    // acqTime / system clock MHz, times 100, shifted by 8 and by 3.
    QTest::newRow("80 MHz") << 6 << 500000 << 0x20000989u << 0x2001312Du;
    // 500000 / 100 × 100 = 500000, which gives 1953 (0x7A1) and 62500 (0xF424).
    QTest::newRow("100 MHz") << 7 << 500000 << 0x200007A1u << 0x2000F424u;
    QTest::newRow("133 MHz") << 5 << 500000 << 0x200005BCu << 0x2000B78Bu;
    // Reference 3, 40 MHz doubled, is also an 80 MHz system clock; 268435456 is 2^28 cycles.
    QTest::newRow("the longest window at 80 MHz")
        << 3 << 268435456 << 0x2013FFFFu << 0x227FFFFDu;
}

void TestConfigDevice::counterTimingPerReferenceClock()
{
    QFETCH(int, reference);
    QFETCH(int, acqTime);
    QFETCH(uint, target5);
    QFETCH(uint, target6);
    auto w = build(baseSettings());
    setControls(*w, {{"refClkCombo", reference}, {"acqTime", acqTime}});
    const std::vector<Words> blocks = configurationOfAReset(*w);

    // Keeps the values whose top four bits are 2, the timing words, from one target's values.
    auto timing = [](const Words &values) {
        Words t;
        for (uint32_t v : values)
            if (v >> 28 == 0x2)
                t.push_back(v);
        return t;
    };
    QCOMPARE(timing(registerValues(blocks, 5)), Words{target5});
    QCOMPARE(timing(registerValues(blocks, 6)), Words{target6});
    // The board keeps the timing word without its top four bits.
    QCOMPARE(counterSettings(5).timing, uint32_t(target5 & 0x0FFFFFFF));
}

// The controls, the module word expected for each index mod 4, and the memory mode the board
// should decode.
void TestConfigDevice::moduleBlockCarriesOffsetModeAndCompression_data()
{
    QTest::addColumn<Keys>("controls");
    QTest::addColumn<Words>("byModuleModFour");   // module words of i mod 4 = 0..3
    QTest::addColumn<int>("decodedMode");

    // The offset 10 appears as 0x00A in every module word; in this mode the modules whose index
    // mod 4 is 0 or 1 also carry 0x00010000.
    QTest::newRow("offset 10, first timestamps")
        << Keys{{"globalOffset", 10}, {"memoryModeCombo", 2}}
        << Words{0x4001000A, 0x4001000A, 0x4000000A, 0x4000000A} << 2;
    // 4095 (0xFFF) is the largest offset; here only modules whose index mod 4 is 0 carry
    // 0x00010000.
    QTest::newRow("last timestamps, largest offset")
        << Keys{{"globalOffset", 4095}, {"memoryModeCombo", 1}}
        << Words{0x40010FFF, 0x40000FFF, 0x40000FFF, 0x40000FFF} << 1;
    // Compression sets 0x00010000 only in the modules whose index mod 4 is 1, and the memory mode
    // stays 0.
    QTest::newRow("histogram compressed 4:1") << Keys{{"histCompCheck", true}}
                                              << Words{0x40000000, 0x40010000, 0x40000000, 0x40000000}
                                              << 0;
}

void TestConfigDevice::moduleBlockCarriesOffsetModeAndCompression()
{
    QFETCH(Keys, controls);
    QFETCH(Words, byModuleModFour);
    QFETCH(int, decodedMode);
    auto w = build(baseSettings());
    setControls(*w, controls);
    const std::vector<Words> blocks = configurationOfAReset(*w);

    // Module blocks are recognised by their header word; a reset must send exactly one, of 257
    // words.
    std::vector<Words> moduleBlocks;
    for (const Words &b : blocks)
        if (b[0] == 0x04000100)
            moduleBlocks.push_back(b);
    QCOMPARE(moduleBlocks.size(), size_t(1));
    const Words &block = moduleBlocks[0];
    QCOMPARE(block.size(), size_t(257));
    // Word k belongs to module 256 - k: word 1 to module 255, word 256 to 0.
    for (size_t k = 1; k <= 256; ++k) {
        const size_t module = 256 - k;
        // For word 1, module 255 gives 255 mod 4 = 3 and is compared with the fourth expected
        // word.
        if (block[k] != byModuleModFour[module % 4])
            QFAIL(qPrintable(QString("word %1 (module %2): %3").arg(k).arg(module)
                                 .arg(block[k], 8, 16, QChar('0'))));
    }
    QCOMPARE(tdcState().memoryMode(), decodedMode);
    // Only the compression row has exactly 0x40010000 at index 1; the 0x4001000A of the
    // first-timestamps row counts as not compressed.
    QCOMPARE(tdcState().compressed(), byModuleModFour[1] == 0x40010000u);
}

// While the multiplexer switches, the frame holds all 256 pixels, so histograms 0 to 255 can be
// chosen.
void TestConfigDevice::frameFollowsTheMultiplexer()
{
    auto w = build(baseSettings());
    auto *histField = widget<QSpinBox>(*w, "histField");
    QCOMPARE(histField->maximum(), 255);

    // Fixing the multiplexer at group 2 stops it from switching.
    setControls(*w, {{"acqMuxSwitch", false}, {"acqMuxInit", 2}});
    const Words values = registerValues(configurationOfAReset(*w), 4);
    // One group of 64 pixels per frame.
    QCOMPARE(histField->maximum(), 63);
    QCOMPARE(histField->minimum(), 0);
    // The multiplexer word sent to target 4 carries the chosen group 2.
    QVERIFY(std::find(values.begin(), values.end(), 0x20000002u) != values.end());
    QCOMPARE(tdcState().multiplexer, 2u);
    QVERIFY(!tdcState().multiplexerSwitches());
}

// Checks the rotation words sent while the window is built, before any reset.
void TestConfigDevice::constructionSendsEveryPixelsRotation()
{
    auto w = build(baseSettings());
    // blocksSince(0) covers the whole trace, which here holds only the construction's traffic; 256
    // pixels of four words each need at least 1024 values.
    const Words values = registerValues(blocksSince(0), 4);
    QVERIFY(values.size() >= 1024);
    // The first words of target 4 are the 256 zero shifts, pixel by pixel.
    for (uint32_t p = 0; p < 256; ++p) {
        // Pixel p's group is its index in the first word, followed by three words that are the
        // same for every pixel; the board stores the zero shift as 0x400.
        const Words expected = {0x80000000u | p, 0x90040000u, 0x00000400u, 0x70000000u};
        const Words sent(values.begin() + 4 * p, values.begin() + 4 * p + 4);
        QVERIFY2(sent == expected, qPrintable(QString("pixel %1: %2").arg(p).arg(hexWords(sent))));
    }
    for (int p = 0; p < 256; ++p)
        QCOMPARE(tdcState().rotationWords[size_t(p)], 0x400u);
}

// The memory switch button sends one block of one word and nothing else, and the board counts one
// more buffer switch.
void TestConfigDevice::memorySwitchButtonSwitchesOnly()
{
    auto w = build(baseSettings());
    // With group 2 set, the word sent is 0x20000006.
    setControl(*w, "acqMuxInit", 2);
    const uint64_t switches = tdcState().bufferSwitches;
    const size_t from = traceSize();
    widget<QPushButton>(*w, "acqMemSwitchButton")->click();
    QCOMPARE(blocksSince(from), std::vector<Words>{registerBlock(4, 0x20000006)});
    QCOMPARE(tdcState().bufferSwitches, switches + 1);
}

// Masking pixels through the list reaches the module words, the board's mask, the frame's
// histogram count and the read size.
void TestConfigDevice::maskedPixelsLeaveTheFrameAndReachTheModules()
{
    auto w = build(baseSettings());
    auto *list = widget<QListWidget>(*w, "maskList");
    list->item(130)->setCheckState(Qt::Checked);
    list->item(131)->setCheckState(Qt::Checked);
    setControls(*w, {{"acqMuxSwitch", false}, {"acqMuxInit", 2}});
    const std::vector<Words> blocks = configurationOfAReset(*w);

    const auto modules = std::find_if(blocks.begin(), blocks.end(),
                                      [](const Words &b) { return b[0] == 0x04000100; });
    QVERIFY(modules != blocks.end());
    // Module m sits at word 256 − m; bit 20 must be set for the two masked pixels and clear for
    // their neighbours.
    for (int module : {129, 130, 131, 132})
        QCOMPARE(((*modules)[size_t(256 - module)] >> 20) & 1,
                 uint32_t(module == 130 || module == 131));
    QVERIFY(tdcState().masked(130) && tdcState().masked(131) && !tdcState().masked(132));
    // Pixels 130 and 131 are 2 × 64 + 2 and 2 × 64 + 3, so they are bits 2 and 3 of the third
    // 64-bit mask word: 0xC.
    QCOMPARE(tdcState().mask[2], uint64_t(0xC));

    // Group 2 without its two masked pixels: 62 histograms per frame.
    auto *histField = widget<QSpinBox>(*w, "histField");
    QCOMPARE(histField->minimum(), 0);
    // The 64 pixels of group 2 minus the two masked ones leave 62 histograms, numbered 0 to 61.
    QCOMPARE(histField->maximum(), 61);
    const size_t from = traceSize();
    widget<QPushButton>(*w, "startPreviewButton")->click();
    const std::vector<Words> preview = blocksSince(from);
    QVERIFY(std::any_of(preview.begin(), preview.end(), [](const Words &b) {
        // The preview read asks for 62 × 350 = 21700 words, 350 words per histogram.
        return b.size() == 5 && b[0] == 0x04000004 && b[1] == (0xA0000000u | (62 * 350));
    }));
}

// Builds with all four 64-bit mask words set, leaving no pixel in the frame, then checks the
// sizes, the preview button, the length word and the histogram choice.
void TestConfigDevice::everyPixelMaskedLeavesAnEmptyFrame()
{
    auto w = build(withKeys(baseSettings(),
                            {{"Acquisition/Mask0", ~quint64(0)}, {"Acquisition/Mask1", ~quint64(0)},
                             {"Acquisition/Mask2", ~quint64(0)}, {"Acquisition/Mask3", ~quint64(0)}}));
    // With no histogram to store, both sizes show zero bytes and the preview cannot start.
    QCOMPARE(displayText(*w, "bufSizeDisp"), QString("0 B"));
    QCOMPARE(displayText(*w, "dataSizeDisp"), QString("0 B"));
    QVERIFY(!widget<QPushButton>(*w, "startPreviewButton")->isEnabled());

    const Words values = registerValues(configurationOfAReset(*w), 4);
    // The length word still goes out, 700 / 2 − 1 as for the unmasked base settings.
    QVERIFY(std::find(values.begin(), values.end(), 0xB000015Du) != values.end());
    // No histogram to choose: the choice stays at 0 instead of -1.
    auto *histField = widget<QSpinBox>(*w, "histField");
    QCOMPARE(histField->minimum(), 0);
    QCOMPARE(histField->maximum(), 0);
    QCOMPARE(histField->value(), 0);
    for (int p = 0; p < 256; ++p)
        QVERIFY(tdcState().masked(p));
}

// Switching to last timestamps turns an active correction off and sends every rotation as zero,
// even though both were set beforehand.
void TestConfigDevice::timestampModeSwitchesCorrectionAndRotationOff()
{
    // 140 raw bins: the identity correction, loaded from its file, fits
    // them, so it stays on once written.
    auto w = build(withKeys(baseSettings(), {{"Histogram/MemCount", 140},
                                             {"Processing/Bins", 140}}));
    {
        // An identity correction is saved to a file in the work directory; the inner scope closes
        // the stream, so the file is complete before the dialog opens it.
        TdcCorrection identity;
        identity.reset();
        std::ofstream out(path("identity.txt").toStdString());
        identity.save(out);
    }
    // The answerer gives the file dialog that path, and no pending answer afterwards shows the
    // dialog took it.
    ModalAnswerer answerer;
    answerer.choose(path("identity.txt"));
    widget<QPushButton>(*w, "procLoadButton")->click();
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    // Writing the loaded correction makes it the active one, and pixel 5 then gets a shift of 7.
    widget<QPushButton>(*w, "procWriteButton")->click();
    setControls(*w, {{"rotHistField", 5}, {"rotField", 7}});
    // Polling refreshes the status bar, whose labels hold the processing state.
    poll(*w);
    QVERIFY(w->statusBar()->findChildren<QLabel *>().size() > 0);
    // Collects the text of every label in the status bar at the time of the call.
    auto processingText = [&w] {
        QStringList texts;
        for (QLabel *l : w->statusBar()->findChildren<QLabel *>())
            texts << l->text();
        return texts;
    };
    QVERIFY(processingText().contains("Processing on"));

    // Sets last timestamps mode and then resets, and the blocks of that reset are examined below.
    setControl(*w, "memoryModeCombo", 1);
    const std::vector<Words> blocks = configurationOfAReset(*w);

    // The identity program goes out before the rotations.
    const auto program = std::find_if(blocks.begin(), blocks.end(), [](const Words &b) {
        // A program block is longer than four words, with 0x80000000 as its second word and 0x9001
        // in the upper half of its third.
        return b.size() > 4 && b[1] == 0x80000000u && (b[2] & 0xFFFF0000u) == 0x90010000u;
    });
    QVERIFY(program != blocks.end());
    // Pixel 0's first rotation word is sent as its own block, and iterator order follows sending
    // order.
    const auto firstRotation = std::find(blocks.begin(), blocks.end(), registerBlock(4, 0x80000000));
    QVERIFY(program < firstRotation);
    // Every shift is sent as 0, pixel 5's too.
    const Words tdc = registerValues(blocks, 4);
    // Pixel 5's four words as the construction sent them, with a zero shift.
    const Words pixel5 = {0x80000005, 0x90040000, 0x00000400, 0x70000000};
    QVERIFY(std::search(tdc.begin(), tdc.end(), pixel5.begin(), pixel5.end()) != tdc.end());
    // The shift 7 never appears among the sent values.
    QVERIFY(std::find(tdc.begin(), tdc.end(), 0x00000007u) == tdc.end());
    // The length is the raw one, counted twice: 280 bins in 140 words.
    Words lengths;
    for (uint32_t v : tdc)
        if (v >> 28 == 0xB)
            lengths.push_back(v);
    QVERIFY(!lengths.empty());
    for (uint32_t v : lengths)
        QCOMPARE(v, 0xB0000000u | (140 - 1));
    QCOMPARE(tdcState().rawLengthBins(), 280u);
    QCOMPARE(tdcState().rotation(5), 0u);

    // A second poll shows the status change caused by the mode switch.
    poll(*w);
    QVERIFY(processingText().contains("Processing off"));
}

// A stored correction that does not fit the frame buffer must be refused once, with a message box,
// while construction still sends only histogram lengths the frame holds.
void TestConfigDevice::correctionLongerThanTheFrameBufferIsRefusedAtStart()
{
    // A correction of 2 segments of 600 output bins, left as the active
    // one: 1200 bins of 256 pixels would need 153600 words, more than the
    // 131072 of the frame buffer, and more bins than a histogram can show.
    // The start refuses it as it refuses one for another raw length, so its
    // program never runs in the engine without its histogram length.
    {
        // 256 pixels of 700 raw bins, each holding 1000, go into 2 segments of 600 bins; the
        // capture keeps stderr output out of the test log.
        TdcCorrection correction;
        CerrCapture quiet;
        correction.compute(std::vector<uint64_t>(256 * 700, 1000), 700, 2, 600, false);
        // Written as processing.txt in the work directory before the window is built.
        std::ofstream out(work->filePath("processing.txt").toStdString());
        correction.save(out);
    }
    ModalAnswerer answerer;
    // One Ok is queued for the single message box expected during construction.
    answerer.press(QMessageBox::Ok);
    std::string messages;
    // Declared outside the block so the window outlives the stderr capture, which covers only
    // construction.
    std::unique_ptr<MainWindow> w;
    {
        CerrCapture capture;
        w = build(withKeys(baseSettings(), {{"Processing/Reset", false},
                                            {"Processing/Segments", 2},
                                            {"Processing/Bins", 600}}));
        messages = capture.text();
    }
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Wrong output setting."));
    // stderr must not report a histogram length that was left unsent.
    QVERIFY2(messages.find("histogram length not sent") == std::string::npos, messages.c_str());

    // Only the identity program went out, and every configuration carried
    // a histogram length the frame holds.
    for (const Words &b : blocksSince(0)) {
        // Any program block that went out has the identity program's 5188 words, not the larger
        // computed program.
        if (b.size() > 4 && b[1] == 0x80000000u && (b[2] & 0xFFFF0000u) == 0x90010000u)
            QCOMPARE(b.size(), size_t(5188));
    }
    const Words tdc = registerValues(blocksSince(0), 4);
    QVERIFY(std::any_of(tdc.begin(), tdc.end(), [](uint32_t v) { return v >> 28 == 0xB; }));
    // Every length word carries 700 / 2 − 1 = 349, the raw length.
    for (uint32_t v : tdc)
        if (v >> 28 == 0xB)
            QCOMPARE(v, 0xB0000000u | (700 / 2 - 1));
    QVERIFY(!warns(*w, "procSegmentsWarning"));
    // The processed length shown is the raw 700, not 2 × 600.
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), 700);

    // A frame read asks for the raw frame.
    const size_t from = traceSize();
    widget<QPushButton>(*w, "startPreviewButton")->click();
    bool read = false;
    for (const Words &b : blocksSince(from)) {
        if (b.size() == 5 && b[0] == 0x04000004) {
            read = true;
            // 350 words times 256 pixels is the whole raw frame, unlike the 62 × 350 read for a
            // masked group.
            QCOMPARE(b[1] & 0x0FFFFFFF, 350u * 256);
        }
    }
    QVERIFY(read);
}

// QTEST_MAIN supplies main for these slots, and the moc include builds the Q_OBJECT class declared
// in this file.
QTEST_MAIN(TestConfigDevice)

#include "test_config_device.moc"
