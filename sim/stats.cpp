/*
 * Keeps one process-wide SimStats, and restarts its counts without losing track of transfers still
 * in flight.
 */
#include "stats.h"

namespace sim {

SimStats& stats()
{
    static SimStats current;
    return current;
}

void resetStats()
{
    SimStats& s = stats();
    SimStats fresh;
    fresh.inFlightOut = s.inFlightOut;
    fresh.inFlightIn = s.inFlightIn;
    // Maxima restart at the current gauge, so 32 OUT transfers still in flight give maxInFlightOut
    // 32, not 0.
    fresh.maxInFlightOut = s.inFlightOut;
    fresh.maxInFlightIn = s.inFlightIn;
    fresh.liveTransfers = s.liveTransfers;
    s = fresh;
}

}  // namespace sim
