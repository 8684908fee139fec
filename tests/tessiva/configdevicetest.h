// What the tests of Tessiva's window configuring the simulated board share:
// the status poll, the words of a reset, the state of the board's units as
// they took the words, and a clock unit whose status a test chooses.
#pragma once

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

#include <algorithm>
#include <fstream>

#include "modalanswerer.h"
#include "tdccorrection.h"
#include "test_config_fixture.h"
#include "unit_clock.h"
#include "unit_counters.h"
#include "unit_tdc.h"

using namespace configtest;

namespace configdevicetest {

// A clock unit that answers every status request with fixed words (none
// at all when empty), for displays the real unit would not produce.
class FixedClockStatus : public sim::Unit {
public:
    explicit FixedClockStatus(Words answer) : answer(std::move(answer)) {}
    void onBlock(const Words &block, sim::Board &board) override
    {
        if (block.size() == 4 && block[0] == 0x03000003 && !answer.empty())
            board.answerWords(answer);
    }

private:
    Words answer;
};

const Words statusRequest = {0x03000003, 0x10000000, 0x00000000, 0x50000000};

inline void poll(MainWindow &w)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "statusTimeout"));
}

// The blocks that one "Reset connection" click sends after the board has
// answered the clock status: the whole configuration.
inline std::vector<Words> configurationOfAReset(MainWindow &w)
{
    const size_t from = traceSize();
    widget<QPushButton>(w, "usbResetButton")->click();
    std::vector<Words> blocks = blocksSince(from);
    const auto status = std::find(blocks.begin(), blocks.end(), statusRequest);
    if (status == blocks.end())
        return {};
    return std::vector<Words>(status + 1, blocks.end());
}

inline const sim::TdcState &tdcState()
{
    auto *unit = dynamic_cast<sim::TdcUnit *>(sim::board().unit(4));
    if (!unit)
        qFatal("no TDC unit on the board");
    return unit->state();
}

inline const sim::ClockState &clockState()
{
    auto *unit = dynamic_cast<sim::ClockUnit *>(sim::board().unit(3));
    if (!unit)
        qFatal("no clock unit on the board");
    return unit->state();
}

inline const sim::CounterSettings &counterSettings(uint8_t target)
{
    auto *unit = dynamic_cast<sim::CounterUnit *>(sim::board().unit(target));
    if (!unit)
        qFatal("no counter unit on target %d", target);
    return unit->settings();
}

inline Words registerBlock(uint8_t target, uint32_t value)
{
    return {(uint32_t(target) << 24) | 1, value};
}

inline QString lastLogLines(MainWindow &w, int lines)
{
    const QStringList all = widget<QPlainTextEdit>(w, "USBlist")->toPlainText().split('\n');
    return all.mid(std::max(0, int(all.size()) - lines)).join('\n');
}

}  // namespace configdevicetest

Q_DECLARE_METATYPE(Words)
