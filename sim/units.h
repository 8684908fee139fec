// The standard units of the simulated board.
#pragma once

#include "board.h"

namespace sim {

// Installs on board the unit of every target the given program talks to
// (program is never Auto here). Called by sim::reset().
void installUnits(Board& board, Program program);

}  // namespace sim
