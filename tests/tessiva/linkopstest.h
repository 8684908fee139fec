// What the tests of Tessiva's operations on a link that falls out of step
// share: the window's operations as a user starts them, a late answer or
// surplus bytes at one answer of an operation, and what the window shows
// and saves afterwards, compared with what the simulated board really
// answered.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "acqtestsupport.h"
#include "board.h"
#include "framegen.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "streamcapture.h"
#include "test_config_fixture.h"
#include "unit_clock.h"
#include "unit_tdc.h"
#include "windowtest.h"

namespace linkopstest {

using Words = std::vector<uint32_t>;

// The lateness of an answer, in milliseconds: below and above each read's
// own timeout (500 ms for the clock status and the wait-cycle word, 2 s
// for the counters, 20 s for runs and frames) and the quiet times after
// them.
const int latenesses[] = {300, 1100, 2300, 4500, 5000, 6000, 9000, 20000, 47000};

// The window's operations that read answers, which of the operation's
// answers comes late ("answer" counts from 1), and how long the read of
// that answer waits.
struct Position {
    const char *name;
    const char *operation;   // the operation the test runs
    int answer;
    int readTimeoutMs;
};
const Position positions[] = {
    {"poll, clock status", "poll", 1, 500},
    {"poll, pixel counters", "poll", 2, 2000},
    {"poll, eight-channel counters", "poll", 3, 2000},
    {"counter run", "counters", 1, 20000},
    {"acquisition", "acquisition", 1, 20000},
    {"preview frame", "preview", 1, 20000},
    {"read memory", "readback", 1, 20000},
};

// An answer late by up to twice its read's timeout arrives while the link
// still waits for the endpoint to fall quiet after that read; a later one
// is found only by the link showing, before the next operation, that its
// answers are back in step.
inline bool withinQuietTime(const Position &p, int lateMs)
{
    return lateMs <= 2 * p.readTimeoutMs;
}

// The external reference the clock unit measures: no counter word of the
// tests is this, so a clock display that shows another number shows words
// of another answer.
constexpr uint32_t referenceKHz = 20150;
const QString referenceText = QStringLiteral("20.150");
// The clock code of the 80 MHz reference the settings choose.
constexpr uint32_t clockCode80MHz = 0x30040304;

inline const sim::TdcUnit &tdcUnit()
{
    return dynamic_cast<const sim::TdcUnit &>(*sim::board().unit(4));
}

// The words the board sent for its last start (frame or run).
inline Words lastStartWords(uint32_t words, uint32_t cycleWord, bool readBack)
{
    const sim::FrameRequest request{words, cycleWord, readBack, tdcUnit().startsAnswered() - 1};
    return sim::generateFrameWords(tdcUnit().state(), request, sim::board().config().seed, false);
}

inline QString usbLog(QWidget &w)
{
    return widget<QPlainTextEdit>(w, "USBlist")->toPlainText();
}

inline bool marked(QWidget &w, const char *button)
{
    return !widget<QPushButton>(w, button)->icon().isNull();
}

// Runs one of the window's operations by name, as its button (or timer)
// would.
inline void runOperation(MainWindow &w, const QString &operation)
{
    if (operation == "poll")
        QVERIFY(QMetaObject::invokeMethod(&w, "statusTimeout"));
    else if (operation == "counters")
        widget<QPushButton>(w, "intRunButton")->click();
    else if (operation == "acquisition")
        widget<QPushButton>(w, "acqRunButton")->click();
    else if (operation == "preview")
        QVERIFY(QMetaObject::invokeMethod(&w, "updatePreview"));
    else if (operation == "readback")
        widget<QPushButton>(w, "acqReadMemButton")->click();
    else
        QFAIL(qPrintable("no operation " + operation));
}

// The answer-th answer the board queues from now on comes lateMs late (and
// the answers after it wait behind it, as the board sends in order).
inline void makeAnswerLate(int answer, int lateMs)
{
    sim::Board &board = sim::board();
    board.config().lateAnswerMs = lateMs;
    board.config().lateAnswerAt = board.answersQueued() + answer;
}

// Register writes of the clock code to the clock unit since trace entry
// from: the poll resends it only when the status it showed says the
// synthesiser holds another setting.
inline int clockCodesSince(size_t from)
{
    int n = 0;
    for (uint32_t v : configtest::registerValues(configtest::blocksSince(from), 3))
        n += v == clockCode80MHz;
    return n;
}

class LinkOpsTest : public TessivaWindowTest {
protected:
    // A window on a fresh board whose clock unit measures referenceKHz,
    // after one healthy poll, with its own timers stopped.
    std::unique_ptr<MainWindow> connectedWindow(const Keys &overrides = {})
    {
        auto w = build(withKeys(baseSettings(), overrides));
        stopTimers(*w);
        dynamic_cast<sim::ClockUnit &>(*sim::board().unit(3)).setExternalReferenceKHz(referenceKHz);
        QMetaObject::invokeMethod(w.get(), "statusTimeout");
        return w;
    }

    // The display shows only what the board gave: the measured reference
    // (or nothing newer), the internal clock, and no clock code resent
    // from words of another answer.
    void checkClockShownTrue(MainWindow &w, size_t from)
    {
        QCOMPARE(configtest::displayText(w, "clockFrequencyDisplay"), referenceText);
        QVERIFY(!widget<QCheckBox>(w, "checkExternalClock")->isChecked());
        QCOMPARE(clockCodesSince(from), 0);
    }

    // What an acquisition run now gives: its own words (the ones the
    // board sent for it), a visible failure with nothing to save, or words
    // that are not its own.
    enum class Acquired { Own, FailedVisibly, Wrong };
    Acquired acquire(MainWindow &w, const QString &file)
    {
        const uint64_t startsBefore = tdcUnit().startsAnswered();
        widget<QPushButton>(w, "acqRunButton")->click();
        if (!widget<QPushButton>(w, "acqSaveButton")->isEnabled()) {
            if (marked(w, "acqRunButton"))
                return Acquired::FailedVisibly;
            qWarning("nothing to save, and no mark");
            return Acquired::Wrong;
        }
        if (tdcUnit().startsAnswered() != startsBefore + 1) {
            qWarning("complete without a start the board answered");
            return Acquired::Wrong;
        }
        const Words sent = lastStartWords(89600, 4, false);
        widget<QCheckBox>(w, "checkBinary")->setChecked(true);
        answerer->choose(path(file));
        QMetaObject::invokeMethod(&w, "on_acqSaveButton_clicked");
        if (acqtest::contents(path(file)) == acqtest::binaryOf(sent))
            return Acquired::Own;
        {
            const QByteArray got = acqtest::contents(path(file));
            const QByteArray want = acqtest::binaryOf(sent);
            int i = 0;
            while (i < got.size() && i < want.size() && got[i] == want[i])
                ++i;
            qWarning("the saved words are not the board's answer to this run: %d/%d bytes, first "
                     "difference at %d",
                     int(got.size()), int(want.size()), i);
        }
        return Acquired::Wrong;
    }
};

}  // namespace linkopstest
