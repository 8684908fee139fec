// The one simulated board the libusb layer serves.
#include "board.h"
#include "stats.h"
#include "units.h"

namespace sim {

namespace {

Board& theBoard()
{
    // Built on first use and never destroyed: the shared library may still
    // write the trace while the process ends, after other statics are gone.
    static Board* instance = [] {
        Board* b = new Board(SimConfig());
        b->config().program = Program::Tessiva;
        installUnits(*b, Program::Tessiva);
        return b;
    }();
    return *instance;
}

}  // namespace

Board& board()
{
    return theBoard();
}

void reset(const SimConfig& config)
{
    SimConfig c = config;
    if (c.program == Program::Auto)
        c.program = Program::Tessiva;
    Board& b = theBoard();
    b = Board(c);
    installUnits(b, c.program);
    resetStats();
}

}  // namespace sim
