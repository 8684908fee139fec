// Which unit answers which target, per program the board serves.
#include "units.h"

#include <memory>

#include "unit_clock.h"
#include "unit_counters.h"
#include "unit_loopback.h"
#include "unit_spiflash.h"
#include "unit_tdc.h"
#include "unit_timestamp.h"
#include "unit_windows.h"

namespace sim {

void installUnits(Board& board, Program program)
{
    // Targets 3 and 15 get their units under every program; the targets in between depend on the
    // program.
    board.setUnit(3, std::make_unique<ClockUnit>(program));
    if (program == Program::Tessiva2)
        board.setUnit(5, std::make_unique<CountingWindowsUnit>());
    // Target 5 differs by program: Tessiva2 gets counting windows and Tessiva a CounterUnit.
    if (program == Program::Tessiva) {
        board.setUnit(4, std::make_unique<TdcUnit>());
        board.setUnit(5, std::make_unique<CounterUnit>(256));
        board.setUnit(6, std::make_unique<CounterUnit>(8));
    }
    if (program == Program::Quorrel)
        board.setUnit(13, std::make_unique<SpiFlashUnit>());
    board.setUnit(15, std::make_unique<TimestampUnit>());
    const int loopback = board.config().loopbackTarget;
    // The range check keeps the uint8_t cast from wrapping: 260 would otherwise become target 4. A
    // negative value installs no loopback unit.
    if (loopback >= 0 && loopback <= 255)
        board.setUnit(static_cast<uint8_t>(loopback), std::make_unique<LoopbackUnit>());
}

}  // namespace sim
