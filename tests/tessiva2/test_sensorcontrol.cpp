// SensorControl against the simulated board, in process: the words it sends
// (read back from the board's trace), what it makes of the answers, and its
// messages when the link or the board lets it down.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <QFile>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "linkoperation.h"
#include "sensorcontrol.h"
#include "streamcapture.h"
#include "unit_windows.h"

namespace {

using Words = std::vector<uint32_t>;

// Each test gets a freshly reset simulated board set up as Tessiva2 and a SensorControl writing
// its messages to log. start() does not clear log, so tests that restart and compare the text
// clear it themselves.
class SensorControlTest : public ::testing::Test {
protected:
    // The config is taken by value, so forcing the program here never changes the caller's copy.
    void start(sim::SimConfig config = sim::SimConfig())
    {
        config.program = sim::Program::Tessiva2;
        sensor.reset();   // the old link lets go of the old board first
        // The board is rebuilt between releasing the old control and making the new one, so the
        // new control opens the new board.
        sim::reset(config);
        sensor = std::make_unique<SensorControl>(&log);
        // Keeps openDevice's result for the tests that check it; it is false when the config has
        // no device present.
        opened = sensor->openDevice();
    }
    void SetUp() override { start(); }

    // Gives every word sent to one target, in send order with block headers left out, as read back
    // from the board's trace. In these tests target 3 takes the trigger words, 5 the window words
    // and 15 the timestamp request.
    Words sent(uint8_t target) const { return sim::board().trace().values(target); }
    // Gives the window settings the simulated board decoded from the words it received, which is
    // independent of what SensorControl stored.
    const sim::WindowSettings& boardWindows() const
    {
        // Unit 5 must be the board's counting window unit; if it is not, the test fails here and a
        // static default settings object is returned so the caller still gets a valid reference.
        auto* unit = dynamic_cast<sim::CountingWindowsUnit*>(sim::board().unit(5));
        EXPECT_NE(unit, nullptr);
        static const sim::WindowSettings none;
        return unit ? unit->settings() : none;
    }

    std::ostringstream log;
    std::unique_ptr<SensorControl> sensor;
    bool opened = false;
};

TEST_F(SensorControlTest, StartsWithDividerAndHighTimeOneAndOpensTheBoard)
{
    // A control made here and never opened shows the starting values, while the fixture's opened
    // sensor shows that opening sends no word block.
    SensorControl fresh(&log);
    EXPECT_EQ(fresh.log, &log);
    EXPECT_EQ(fresh.divider, 1u);
    EXPECT_EQ(fresh.highTime, 1u);
    EXPECT_FALSE(fresh.extTrig);
    EXPECT_EQ(fresh.windowCount, 0u);
    EXPECT_EQ(fresh.inputDelay, 0u);
    EXPECT_FALSE(fresh.readActiveTime);
    // With no windows a run is 0 × 257 + 1 = 1 word.
    EXPECT_EQ(fresh.wordsPerRun(), 1u);

    EXPECT_TRUE(opened);
    EXPECT_FALSE(sensor->hasError());
    EXPECT_TRUE(sim::board().trace().blocks().empty()) << "opening sends no word block";
}

struct TriggerCase {
    const char* name;
    bool extTrig;
    uint32_t divider, highTime;
    uint32_t storedDivider, storedHighTime;
    Words words;
};

TEST_F(SensorControlTest, SetTriggerSendsTheTriggerWordsAndStoresWhatItSent)
{
    // Worked from the rows: the first word's low 16 bits are half the divider less one, the second
    // word is the divider less the high time less one, and the third is the high time less one.
    // Divider 10 with high time 3 gives 4, 6 and 2. A high time of at least the divider is stored
    // as the divider less one. With divider 1 or high time 0 only the first word is sent.
    const TriggerCase cases[] = {
        {"divider 1 clamps the high time to 0", false, 1, 5, 1, 0, {0x40000000}},
        {"external, divider 10", true, 10, 3, 10, 3, {0x41110004, 0x60000006, 0x70000002}},
        {"odd divider divides as the even one below", false, 7, 3, 7, 3, {0x40010002, 0x60000003, 0x70000002}},
        {"divider 0 counts as 1", false, 0, 0, 1, 0, {0x40000000}},
        {"symmetric pulse", false, 50, 25, 50, 25, {0x40010018, 0x60000018, 0x70000018}},
        {"high time 0 sends no pulse shape", false, 50, 0, 50, 0, {0x40010018}},
        {"high time above the divider", false, 4, 9, 4, 3, {0x40010001, 0x60000000, 0x70000002}},
        // The half period less one has 16 bits: 131072 is the last divider
        // it holds, 131073 divides as 131072, and anything larger is sent as
        // 131072 (low time and high time clamp included), never wrapped.
        {"last divider the word holds", false, 131072, 65536, 131072, 65536,
         {0x4001FFFF, 0x6000FFFF, 0x7000FFFF}},
        {"odd divider at the end", true, 131073, 65536, 131073, 65536,
         {0x4111FFFF, 0x60010000, 0x7000FFFF}},
        {"one past the end is limited", false, 131074, 65537, 131072, 65537,
         {0x4001FFFF, 0x6000FFFE, 0x70010000}},
        {"196610 is not a divide by 65538", false, 196610, 1, 131072, 1,
         {0x4001FFFF, 0x6001FFFE, 0x70000000}},
        {"form maximum clamps the high time", false, 1048576, 524288, 131072, 131071,
         {0x4001FFFF, 0x60000000, 0x7001FFFE}},
        {"huge divider keeps the sub-commands", false, 0x20000000, 1, 131072, 1,
         {0x4001FFFF, 0x6001FFFE, 0x70000000}},
    };
    // start() gives each row a fresh board and trace, so sent(3) holds only that row's words.
    for (const TriggerCase& c : cases) {
        start();
        sensor->setTrigger(c.extTrig, c.divider, c.highTime);
        EXPECT_EQ(sent(3), c.words) << c.name;
        EXPECT_EQ(sensor->divider, c.storedDivider) << c.name;
        EXPECT_EQ(sensor->highTime, c.storedHighTime) << c.name;
        EXPECT_EQ(sensor->extTrig, c.extTrig) << c.name;
        // Every block to target 3 must open with 0x03000001, so three trigger words travel as
        // three blocks rather than one.
        for (const auto& block : sim::board().trace().blocks(3))
            EXPECT_EQ(block.front(), 0x03000001u) << c.name << ": one register write per word";
    }
}

TEST_F(SensorControlTest, LimitedDividerIsReportedOnceWhileItIsResent)
{
    // The line names the divider as given and the divider actually sent; resending the same
    // divider must not repeat it.
    const std::string limited = "Trigger divider 196610 does not fit the trigger word: "
                                "131072 is sent.\n";
    // The status poll resends the trigger every 500 ms: one line per divider.
    sensor->setTrigger(false, 196610, 0);
    // The second identical call sends the limited word again but adds no line.
    sensor->setTrigger(false, 196610, 0);
    EXPECT_EQ(log.str(), limited);
    // A different limited divider counts as new and gets its own line.
    sensor->setTrigger(false, 0xFFFFFFFF, 0);
    EXPECT_EQ(log.str(), limited + "Trigger divider 4294967295 does not fit the trigger word: "
                                   "131072 is sent.\n");
    // Clearing the stream lets the next expectation see only what the calls below write.
    log.str("");
    // 131073 fits: it is stored as given and divides as 131072. It therefore ends the once-only
    // report, and the following 196610 is reported again.
    sensor->setTrigger(false, 131073, 0);
    sensor->setTrigger(false, 196610, 0);
    EXPECT_EQ(log.str(), limited) << "a divider that fitted in between is reported anew";
    // All five calls have high time 0, so each sends one word. Every divider here ends up as
    // 0x4001FFFF, because 131072 / 2 − 1 = 65535 fills the low 16 bits. That includes 131073,
    // since an odd divider divides as the even one below.
    EXPECT_EQ(sent(3), Words(5, 0x4001FFFF));

    // The board then divides by 131072: below 1 kHz, measured as 0 kHz.
    uint32_t status = 0, externalKHz = 0, triggerKHz = 7;
    // From the clock status rows, divider 1 gives 100000 kHz. 100000 / 131072 is about 0.76, which
    // the integer result reads as 0.
    sensor->queryClockStatus(status, externalKHz, triggerKHz);
    EXPECT_EQ(triggerKHz, 0u);

    // sentTriggerDivider gives the divider placed in the word, and triggerDividerLimited says
    // whether the line above applies. The boundary lies between 131073 and 131074.
    EXPECT_EQ(sentTriggerDivider(131073), 131073u);
    EXPECT_EQ(sentTriggerDivider(131074), 131072u);
    EXPECT_FALSE(triggerDividerLimited(131073));
    EXPECT_TRUE(triggerDividerLimited(131074));
}

struct ConfigureCase {
    const char* name;
    uint32_t windowCount, windowLength, startDelay, inputDelay, triggerDelay;
    bool syncStart, restartOnTrigger, readActiveTime;
    Words words;
    uint64_t wordsPerRun;
};

TEST_F(SensorControlTest, ConfigureSendsFourWindowWordsThatTheBoardDecodesBack)
{
    // Worked from the first row: 4 windows go out as 3, length 100 as 98 and start delay 1 as 0.
    // The last word packs trigger delay 3, input delay 40 limited to 31 (0x1F) and flags 5. From
    // the rows, sync start gives 1, restart on trigger 2 and active time 4. Values below their
    // offset wrap into the field, as 0 − 1 gives 0x1FFFFFFF. The run is windows × 257 + 1 words,
    // or × 513 + 1 with active time, so 4 × 513 + 1 = 2053.
    const ConfigureCase cases[] = {
        {"four windows with active time", 4, 100, 1, 40, 3, true, false, true,
         {0x40000003, 0x80000062, 0xC0000000, 0x30031F05}, 2053},
        {"zero counts wrap into bit 28", 0, 0, 0, 0, 0, false, false, false,
         {0x5FFFFFFF, 0x9FFFFFFE, 0xDFFFFFFF, 0x30000000}, 1},
        {"window length 1 wraps too", 1, 1, 2, 31, 31, false, true, false,
         {0x40000000, 0x9FFFFFFF, 0xC0000001, 0x301F1F02}, 258},
        // Clamped to 0x0FFFFFFF; the run size needs more than 32 bits.
        {"everything at its maximum", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
         true, true, true, {0x4FFFFFFE, 0x8FFFFFFD, 0xCFFFFFFE, 0x301F1F07},
         uint64_t(0x0FFFFFFF) * 513 + 1},
    };
    for (const ConfigureCase& c : cases) {
        start();
        sensor->configure(c.windowCount, c.windowLength, c.startDelay, c.inputDelay, c.triggerDelay,
                          c.syncStart, c.restartOnTrigger, c.readActiveTime);
        EXPECT_EQ(sent(5), c.words) << c.name;
        EXPECT_EQ(sensor->wordsPerRun(), c.wordsPerRun) << c.name;

        // Counts and start delay are stored limited to 0x0FFFFFFF and both delays to 31, the same
        // limits the maximum row shows in its words.
        const uint32_t top = 0x0FFFFFFF;
        EXPECT_EQ(sensor->windowCount, std::min(c.windowCount, top)) << c.name;
        EXPECT_EQ(sensor->windowLength, std::min(c.windowLength, top)) << c.name;
        EXPECT_EQ(sensor->startDelay, std::min(c.startDelay, top)) << c.name;
        EXPECT_EQ(sensor->inputDelay, std::min(c.inputDelay, 31u)) << c.name;
        EXPECT_EQ(sensor->triggerDelay, std::min(c.triggerDelay, 31u)) << c.name;
        EXPECT_EQ(sensor->syncStart, c.syncStart) << c.name;
        EXPECT_EQ(sensor->restartOnTrigger, c.restartOnTrigger) << c.name;
        EXPECT_EQ(sensor->readActiveTime, c.readActiveTime) << c.name;

        // The simulated board decodes the four words on its own. Comparing its settings and run
        // size with what SensorControl stored checks that the words and the stored state agree.
        const sim::WindowSettings& board = boardWindows();
        EXPECT_EQ(board.windowCount, sensor->windowCount) << c.name;
        EXPECT_EQ(board.windowLength, sensor->windowLength) << c.name;
        EXPECT_EQ(board.startDelay, sensor->startDelay) << c.name;
        EXPECT_EQ(board.inputDelay, sensor->inputDelay) << c.name;
        EXPECT_EQ(board.triggerDelay, sensor->triggerDelay) << c.name;
        EXPECT_EQ(board.readActiveTime, sensor->readActiveTime) << c.name;
        EXPECT_EQ(sim::runWords(board), sensor->wordsPerRun()) << c.name;
    }
}

TEST_F(SensorControlTest, AcquireStartsOneRunAndCollectsExactlyItsWords)
{
    // Covers both run sizes: 2 windows are 2 × 257 + 1 = 515 words, or 2 × 513 + 1 = 1027 with
    // active time.
    for (bool activeTime : {false, true}) {
        start();
        sensor->configure(2, 1000, 1, 1, 0, false, false, activeTime);
        std::vector<uint32_t> data;
        const RunResult run = sensor->acquire(data, 5000);
        EXPECT_TRUE(run.complete());
        EXPECT_EQ(run.received, run.wanted);

        // Target 5 holds the four configuration words and then the start word 0, five in all.
        const Words config = sent(5);
        ASSERT_EQ(config.size(), 5u);
        EXPECT_EQ(config.back(), 0u) << "the start word follows the configuration";
        EXPECT_EQ(data.size(), activeTime ? 1027u : 515u);
        // The words must equal the simulator's run for the same window settings and the default
        // seed, so none may be lost, doubled or reordered.
        EXPECT_EQ(data, sim::simulateRun(boardWindows(), sim::SimConfig().seed, 0));
        EXPECT_EQ(log.str(), "");
        EXPECT_EQ(sim::board().inAvailable(), 0u) << "nothing of the run is left behind";
    }
}

TEST_F(SensorControlTest, ShortRunIsReportedAndKeepsTheVectorAtFullSize)
{
    sim::SimConfig config;
    // 400 bytes are 100 four-byte words, while 2 windows without active time need 515.
    config.inTimeoutAfterBytes = 400;   // the board stops after 100 words
    start(config);
    sensor->configure(2, 1000, 1, 1, 0, false, false, false);

    // Words that did not come keep what the vector held; a longer vector is cut.
    std::vector<uint32_t> data(600, 0xFFFFFFFF);
    // received counts the board's words and wanted the run size. refused stays false because the
    // run was started.
    const RunResult run = sensor->acquire(data, 5000);
    EXPECT_FALSE(run.complete());
    EXPECT_EQ(run.received, 100u);
    EXPECT_EQ(run.wanted, 515u);
    EXPECT_TRUE(run.linkHealthy);
    EXPECT_FALSE(run.refused);

    EXPECT_EQ(log.str(), "Short data received, 100 instead of 515 words.\n");
    // The vector is set to the run size whatever it held: 600 words become 515 here, and 3 become
    // 258 below.
    ASSERT_EQ(data.size(), 515u);
    const Words expected = sim::simulateRun(boardWindows(), sim::SimConfig().seed, 0);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 100, expected.begin()));
    EXPECT_TRUE(std::all_of(data.begin() + 100, data.end(), [](uint32_t w) { return w == 0xFFFFFFFF; }));
    EXPECT_FALSE(sensor->hasError()) << "a timed-out read leaves the link healthy";

    // A shorter vector grows with zeros; nothing more comes from the board.
    log.str("");
    std::vector<uint32_t> shorter(3, 7);
    // One window of length 10 without active time is 1 × 257 + 1 = 258 words.
    sensor->configure(1, 10, 1, 1, 0, false, false, false);
    sensor->acquire(shorter, 5000);
    EXPECT_EQ(log.str(), "Short data received, 0 instead of 258 words.\n");
    ASSERT_EQ(shorter.size(), 258u);
    // The first three words keep the caller's 7s; only the added words are zero.
    EXPECT_EQ(Words(shorter.begin(), shorter.begin() + 3), Words(3, 7));
    EXPECT_TRUE(std::all_of(shorter.begin() + 3, shorter.end(), [](uint32_t w) { return w == 0; }));
}

TEST_F(SensorControlTest, RunTooLargeToHoldIsRefusedWithoutStartingIt)
{
    // 0x0FFFFFFF windows with active time are about 1.4e11 words, far past
    // 32 bits; 261124 windows are the first count just over the limit.
    const uint32_t counts[] = {0x0FFFFFFF, 261124};
    // 261124 × 257 + 1 = 67108869 words exceed the limit, while 261123 × 257 + 1 = 67108612 do
    // not, so the limit lies between them. 0x0FFFFFFF × 513 + 1 with active time is past 32 bits.
    for (uint32_t count : counts) {
        start();
        sensor->configure(count, 100, 1, 1, 0, false, false, count == 0x0FFFFFFF);
        std::vector<uint32_t> data(10, 1);
        const RunResult run = sensor->acquire(data, 5000);
        EXPECT_TRUE(run.refused);
        EXPECT_FALSE(run.complete());
        EXPECT_EQ(run.received, 0u);

        const uint64_t n = sensor->wordsPerRun();
        EXPECT_EQ(run.wanted, n);
        EXPECT_GT(n, SensorControl::maxWordsPerRun);
        EXPECT_EQ(log.str(), "Run too large: " + std::to_string(n) + " words exceed the limit of "
                                 + std::to_string(SensorControl::maxWordsPerRun) + " words.\n");
        log.str("");
        // A refused run leaves the caller's vector empty rather than resized to the run.
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(sent(5).size(), 4u) << "no start word after the configuration";
    }
    // One window fewer fits.
    EXPECT_LE(uint64_t(261123) * 257 + 1, SensorControl::maxWordsPerRun);
}

TEST_F(SensorControlTest, TimestampIsTheBoardsWordAndFailsQuietlyToZero)
{
    sim::SimConfig config;
    // The board is given a known timestamp so the returned word can be checked against it.
    config.firmwareTimestamp = 0x20150723;
    start(config);
    EXPECT_EQ(sensor->queryFpgaTimestamp(), 0x20150723u);
    // The request is a single word 0 to target 15, and the answer is one four-byte word.
    EXPECT_EQ(sent(15), Words{0});
    EXPECT_EQ(log.str(), "");

    // Two of four bytes arrive. The method logs one line and returns 0 instead of a partial word.
    config.inTimeoutAfterBytes = 2;   // only half of the answer comes
    start(config);
    EXPECT_EQ(sensor->queryFpgaTimestamp(), 0u);
    EXPECT_EQ(log.str(), "Error receiving data\n");
}

TEST_F(SensorControlTest, ClockStatusFollowsTheProgrammedTrigger)
{
    uint32_t status = 0, externalKHz = 0, triggerKHz = 0;
    const struct {
        bool ext;
        uint32_t divider;
        uint32_t triggerKHz;
    } cases[] = {{false, 1, 100000}, {false, 50, 2000}, {false, 7, 16666}, {true, 50, 20}};
    for (const auto& c : cases) {
        sensor->setTrigger(c.ext, c.divider, 0);
        sensor->queryClockStatus(status, externalKHz, triggerKHz);
        EXPECT_EQ(triggerKHz, c.triggerKHz) << "divider " << c.divider << " ext " << c.ext;
    }
    EXPECT_EQ(externalKHz, 100000u);
    EXPECT_EQ(log.str(), "");
    // The last block to target 3 is the status request from the final queryClockStatus, three
    // words under one header. The trigger before it, with high time 0, went out as a single word.
    const auto blocks = sim::board().trace().blocks(3);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), (Words{0x03000003, 0x10000000, 0x00000000, 0x50000000}));
}

TEST_F(SensorControlTest, ClockStatusFailureLeavesTheCallersValues)
{
    sim::SimConfig config;
    // Eight bytes are two four-byte words of the three-word status answer.
    config.inTimeoutAfterBytes = 8;   // two of the three words
    start(config);
    uint32_t status = 11, externalKHz = 22, triggerKHz = 33;
    // This short answer leaves the caller's 11, 22 and 33 untouched.
    sensor->queryClockStatus(status, externalKHz, triggerKHz);
    EXPECT_EQ(log.str(), "Read clock status error: 2 words instead of 3 received.\n");
    EXPECT_EQ(status, 11u);
    EXPECT_EQ(externalKHz, 22u);
    EXPECT_EQ(triggerKHz, 33u);
}

// Within an operation that met a failed exchange (here a read that found
// no answer) no member sends anything more, nor takes words for an answer:
// each goes through the operation, none past it to the link.
TEST_F(SensorControlTest, NoMemberTalksPastAFailedOperation)
{
    QTemporaryDir dir;
    const QString settingsName = dir.filePath("run.ini");
    {
        // QSettings writes the file when it is destroyed at the end of the scope, before
        // loadSettings reads it.
        QSettings file(settingsName, QSettings::IniFormat);
        file.setValue("Acquisition/WindowCount", 2);
    }
    const struct {
        const char* name;
        // Each member is called through its overload taking a LinkOperation, so all of them meet
        // the one failed operation.
        std::function<void(LinkOperation&)> call;
    } members[] = {
        {"setTrigger", [&](LinkOperation& op) { sensor->setTrigger(op, true, 10, 3); }},
        {"configure", [&](LinkOperation& op) { sensor->configure(op, 2, 1000, 1, 1, 0, false, false, false); }},
        {"loadSettings", [&](LinkOperation& op) {
             QSettings file(settingsName, QSettings::IniFormat);
             sensor->loadSettings(op, file);
         }},
        {"queryFpgaTimestamp", [&](LinkOperation& op) { EXPECT_EQ(sensor->queryFpgaTimestamp(op), 0u); }},
        {"queryClockStatus", [&](LinkOperation& op) {
             uint32_t status = 5, externalKHz = 6, triggerKHz = 7;
             EXPECT_FALSE(sensor->queryClockStatus(op, status, externalKHz, triggerKHz));
             EXPECT_EQ(triggerKHz, 7u);
         }},
        {"acquire", [&](LinkOperation& op) {
             std::vector<uint32_t> data;
             const RunResult run = sensor->acquire(op, data, 5000);
             EXPECT_FALSE(run.complete());
             EXPECT_FALSE(run.started);
         }},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        start();
        // A fresh operation is made for each member over the newly started control.
        LinkOperation op(*sensor);
        uint32_t word = 0;
        // Nothing was asked of the board, so the read gets no word. This marks the operation
        // failed without sending anything.
        ASSERT_EQ(op.readWords(1, &word, 10), 0);
        ASSERT_TRUE(op.failed());
        m.call(op);
        // The failed read wrote nothing, so any block in the trace could only come from the
        // member.
        EXPECT_TRUE(sim::board().trace().blocks().empty());
    }
}

TEST_F(SensorControlTest, WithoutDeviceEveryExchangeIsBlockedAndReported)
{
    sim::SimConfig config;
    config.devicePresent = false;
    // Collects what goes to std::cerr while it lives, including the open failure and the Blocked
    // lines counted below.
    CerrCapture err;
    start(config);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(sensor->hasError());

    EXPECT_EQ(sensor->queryFpgaTimestamp(), 0u);
    uint32_t status = 5, externalKHz = 6, triggerKHz = 7;
    sensor->queryClockStatus(status, externalKHz, triggerKHz);
    EXPECT_EQ(triggerKHz, 7u);
    sensor->setTrigger(false, 50, 25);
    std::vector<uint32_t> data;
    const RunResult run = sensor->acquire(data, 5000);
    // Without configure the run has 0 windows, so the vector is grown to 0 × 257 + 1 = 1 word and
    // left 0.
    EXPECT_EQ(data, Words{0}) << "the one word of a run without windows, 0";
    EXPECT_FALSE(run.linkHealthy);
    EXPECT_FALSE(run.complete());
    EXPECT_EQ(run.received, 0u);

    // The three lines come from the timestamp, the status query and the run; setTrigger adds none
    // here.
    EXPECT_EQ(log.str(), "Error receiving data\n"
                         "Read clock status error: 0 words instead of 3 received.\n"
                         "Short data received, 0 instead of 1 words.\n");
    const std::string e = err.text();
    EXPECT_EQ(e.rfind("Error opening the device\n", 0), 0u) << e;
    size_t blocked = 0;
    // Counts every "Blocked\n" in the captured text, searching on from one past the last hit.
    for (size_t at = e.find("Blocked\n"); at != std::string::npos; at = e.find("Blocked\n", at + 1))
        ++blocked;
    // Nine refused exchanges (timestamp write + read, status write + read,
    // three trigger words, start + read), at most one line for all of them
    // (an operation on a blocked link is refused before it reaches the link).
    EXPECT_LE(blocked, 1u) << e;
    EXPECT_TRUE(sim::board().trace().blocks().empty());
}

// A board that still sends a burst after its reset, as a board caught in the
// middle of a long answer does: the reset must drain it.
class ChattyUnit : public sim::Unit {
public:
    // Blocks sent to this unit are ignored.
    void onBlock(const std::vector<uint32_t>&, sim::Board&) override {}
    // Each board reset queues 3000 words of answer, far more than the next query's reply.
    void onBoardReset(sim::Board& board) override { board.answerWords(Words(3000, 0xDEADBEEF)); }
};

TEST_F(SensorControlTest, ResetDeviceRecoversABlockedLinkAndDrainsTheBoard)
{
    // With reads stalled, the acquire's read fails in a way that blocks the link; the capture
    // keeps its error text out of the test output.
    sim::board().config().stallIn = true;
    {
        CerrCapture err;
        std::vector<uint32_t> data;
        sensor->acquire(data, 5000);
    }
    ASSERT_TRUE(sensor->hasError()) << "a stalled read blocks the link";

    // Unit 7 now produces the burst on reset, and clearing the trace leaves only what resetDevice
    // sends.
    sim::board().setUnit(7, std::make_unique<ChattyUnit>());
    sim::board().trace().clear();
    EXPECT_TRUE(sensor->resetDevice());
    EXPECT_FALSE(sensor->hasError());
    EXPECT_EQ(sim::board().inAvailable(), 0u);

    // Only type 0x40 requests, USB vendor requests from host to device, are compared. The same
    // request goes out with value 1 and then 0, around a second request, in this order.
    const auto controls = sim::board().trace().controls();
    std::vector<std::vector<int>> requests;
    for (const auto& c : controls)
        if (c.bmRequestType == 0x40)
            requests.push_back({c.bRequest, c.wValue, c.wIndex});
    EXPECT_EQ(requests, (std::vector<std::vector<int>>{{4, 1, 0xFFFE}, {5, 0, 0}, {4, 0, 0xFFFE}}));

    // The next answer is the board's own, not the rest of the burst.
    EXPECT_EQ(sensor->queryFpgaTimestamp(), sim::SimConfig().firmwareTimestamp);
}

TEST_F(SensorControlTest, EmptySettingsFileProgramsTheDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The missing file is never created, and the empty one is created with no content; both must
    // program the same defaults.
    for (const QString& name : {dir.filePath("missing.ini"), dir.filePath("empty.ini")}) {
        if (name.endsWith("empty.ini")) {
            QFile empty(name);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        start();
        sensor->loadSettings(name);
        EXPECT_EQ(sent(3), Words{0x40000000}) << "divider 1 without a high time";
        // Missing counts are limited as the window's controls limit them:
        // one window of length 1, as the window shows and sends them.
        EXPECT_EQ(sent(5), (Words{0x40000000, 0x9FFFFFFF, 0xDFFFFFFF, 0x30000100}));
        // Worked from the words: one window goes out as 0, length 1 as 1 − 2 wrapped (0x9FFFFFFF),
        // and start delay 0 as 0 − 1 wrapped. The last word carries input delay 1. The run is 1 ×
        // 257 + 1 = 258 words.
        EXPECT_EQ(sensor->divider, 1u);
        EXPECT_EQ(sensor->highTime, 0u);
        EXPECT_EQ(sensor->inputDelay, 1u);
        EXPECT_EQ(sensor->wordsPerRun(), 258u);
    }
}

TEST_F(SensorControlTest, SettingsFileProgramsTriggerAndWindowsInThatOrder)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("settings.txt");
    {
        // Keys as the window writes them; other groups and keys are ignored.
        QSettings file(name, QSettings::IniFormat);
        file.setValue("MainWindow/Tab", 2);
        file.setValue("Trigger/Divider", 50);
        file.setValue("Trigger/HighTime", 25);
        file.setValue("Trigger/ExtTrig", true);
        file.setValue("Acquisition/WindowCount", 3);
        file.setValue("Acquisition/WindowLength", 5000000);
        file.setValue("Acquisition/StartDelay", 10);
        file.setValue("Acquisition/SyncStart", true);
        file.setValue("Acquisition/RestartOnTrigger", true);
        file.setValue("Acquisition/ReadActiveTime", true);
        file.setValue("Acquisition/Binary", true);
        file.setValue("Acquisition/InternalInputDelay", 7);
        file.setValue("Acquisition/InternalTriggerDelay", 2);
    }
    sensor->loadSettings(name);

    const auto blocks = sim::board().trace().blocks();
    Words order;
    // The top byte of each block's header is its target, so this lists targets in send order.
    for (const auto& b : blocks)
        order.push_back(b[0] >> 24);
    // All three trigger words reach the board before any of the four window words.
    EXPECT_EQ(order, (Words{3, 3, 3, 5, 5, 5, 5}));
    EXPECT_EQ(sent(3), (Words{0x41110018, 0x60000018, 0x70000018}));
    // Worked: length 5000000 − 2 = 4999998 = 0x4C4B3E and start delay 10 − 1 = 9. The last word
    // packs trigger delay 2, input delay 7 and all three flags (7). Three windows with active time
    // make 3 × 513 + 1 = 1540 words.
    EXPECT_EQ(sent(5), (Words{0x40000002, 0x804C4B3E, 0xC0000009, 0x30020707}));
    EXPECT_EQ(sensor->wordsPerRun(), 3u * 513 + 1);

    // saveSettings writes what was sent, under its own key names.
    const QString copy = dir.filePath("copy.ini");
    // The Acquisition keys are read back with a lower-case first letter, unlike the names
    // loadSettings read.
    sensor->saveSettings(copy);
    QSettings saved(copy, QSettings::IniFormat);
    EXPECT_EQ(saved.value("Trigger/Divider").toUInt(), 50u);
    EXPECT_EQ(saved.value("Trigger/HighTime").toUInt(), 25u);
    EXPECT_TRUE(saved.value("Trigger/ExtTrig").toBool());
    EXPECT_EQ(saved.value("Acquisition/windowCount").toUInt(), 3u);
    EXPECT_EQ(saved.value("Acquisition/windowLength").toUInt(), 5000000u);
    EXPECT_EQ(saved.value("Acquisition/startDelay").toUInt(), 10u);
    EXPECT_EQ(saved.value("Acquisition/internalInputDelay").toUInt(), 7u);
    EXPECT_EQ(saved.value("Acquisition/internalTriggerDelay").toUInt(), 2u);
    EXPECT_TRUE(saved.value("Acquisition/syncStart").toBool());
    EXPECT_TRUE(saved.value("Acquisition/restartOnTrigger").toBool());
    EXPECT_TRUE(saved.value("Acquisition/readActiveTime").toBool());
}

// Stored numbers as a hand-edited file may hold them: read at full width and
// limited to the range of the window's control (a value beyond 32 bits must
// not wrap to a small one first), and a divider that does not read as one
// keeps the form's divider with a line, never the fastest trigger.
TEST_F(SensorControlTest, StoredNumbersAreLimitedNotWrapped)
{
    // Worked from the rows: HighTime 4294967297 ends as the divider less one, 9, and the counts as
    // 0x0FFFFFFF = 268435455. The minimums are 1 for high time, window count and length, and 0 for
    // start delay and input delay. A bad divider keeps 2, so high time 25 becomes 1. 4294967295 is
    // first limited to the form maximum 1048576 and then sent as 131072.
    const struct {
        const char* name;
        const char* file;
        uint32_t divider, highTime, windowCount, windowLength, startDelay, inputDelay;
        const char* log;
    } cases[] = {
        {"beyond 32 bits gives the maximum",
         "[Trigger]\nDivider=10\nHighTime=4294967297\n[Acquisition]\nWindowCount=4294967297\n"
         "WindowLength=3000000000\nStartDelay=99999999999999999999\nInternalInputDelay=4294967297\n",
         10, 9, 268435455, 268435455, 268435455, 31, ""},
        {"below the minimum gives the minimum",
         "[Trigger]\nDivider=10\nHighTime=-1\n[Acquisition]\nWindowCount=-2147483649\n"
         "WindowLength=-5\nStartDelay=-99999999999999999999\nInternalInputDelay=-4294967297\n",
         10, 1, 1, 1, 0, 0, ""},
        // The form's divider, as the window keeps it at its first start.
        {"a divider of text keeps 2", "[Trigger]\nDivider=fast\nHighTime=25\n", 2, 1, 1, 1, 0, 1,
         "Trigger divider \"fast\" is not a number from 0 to 4294967295: 2 is kept.\n"},
        {"a negative divider keeps 2", "[Trigger]\nDivider=-3\nHighTime=25\n", 2, 1, 1, 1, 0, 1,
         "Trigger divider \"-3\" is not a number from 0 to 4294967295: 2 is kept.\n"},
        {"a divider of 2^32 keeps 2", "[Trigger]\nDivider=4294967296\nHighTime=25\n", 2, 1, 1, 1, 0, 1,
         "Trigger divider \"4294967296\" is not a number from 0 to 4294967295: 2 is kept.\n"},
        {"the largest 32-bit divider is limited", "[Trigger]\nDivider=4294967295\nHighTime=25\n",
         131072, 25, 1, 1, 0, 1,
         "Trigger divider 1048576 does not fit the trigger word: 131072 is sent.\n"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int fileNumber = 0;
    for (const auto& c : cases) {
        start();
        // The fixture's log outlives start(), so it is cleared to compare only this case's lines.
        log.str("");
        // A file of its own per case: QSettings keeps a parsed file while its
        // size and time stamp stay the same, and two cases differ in one digit.
        const QString name = dir.filePath(QString("wide%1.ini").arg(++fileNumber));
        {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The file is closed at the end of the scope, so loadSettings reads it complete.
            file.write(c.file);
        }
        sensor->loadSettings(name);
        EXPECT_EQ(sensor->divider, c.divider) << c.name;
        EXPECT_EQ(sensor->highTime, c.highTime) << c.name;
        EXPECT_EQ(sensor->windowCount, c.windowCount) << c.name;
        EXPECT_EQ(sensor->windowLength, c.windowLength) << c.name;
        EXPECT_EQ(sensor->startDelay, c.startDelay) << c.name;
        EXPECT_EQ(sensor->inputDelay, c.inputDelay) << c.name;
        EXPECT_EQ(log.str(), c.log) << c.name;
        // The board divides as the words say: never by 1 for a bad divider.
        EXPECT_EQ(sent(3).front(), 0x40010000u | (producedTriggerDivider(c.divider) / 2 - 1)) << c.name;
    }
}

}  // namespace
