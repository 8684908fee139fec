// Counters of the libusb calls the simulator has served, for tests that
// check how a caller uses libusb ("a long write keeps 32 transfers in
// flight"). sim::reset() zeroes the counts; the gauges of what is in flight
// right now survive it, and the maxima restart from them.
#pragma once

#include <cstdint>

namespace sim {

struct SimStats {
    // Counts since the last sim::reset(). The fault knobs (allocFailAt,
    // submitFailAt, eventsFailAt) count the same calls.
    int64_t allocCalls = 0;         // libusb_alloc_transfer calls
    int64_t freeCalls = 0;          // libusb_free_transfer calls
    int64_t submitCalls = 0;        // libusb_submit_transfer calls, failed ones too
    int64_t submissions = 0;        // submissions that were accepted
    int64_t completions = 0;        // callbacks run
    int64_t cancelCalls = 0;        // libusb_cancel_transfer calls
    int64_t eventCalls = 0;         // libusb_handle_events* calls
    int64_t controlCalls = 0;       // libusb_control_transfer calls
    int64_t freedInFlight = 0;      // transfers freed while still submitted
    int64_t lateCompletions = 0;    // callbacks run at or after the transfer's
                                    // timeout (timed out, or served only then)

    // Gauges and their maxima since the last reset: transfers submitted and
    // not yet completed, per bulk endpoint.
    int inFlightOut = 0;            // endpoint 0x01
    int inFlightIn = 0;             // endpoint 0x81
    int maxInFlightOut = 0;
    int maxInFlightIn = 0;
    int64_t liveTransfers = 0;      // allocated and not freed
};

SimStats& stats();
// Zeroes the counts, keeps the gauges (called by sim::reset()).
void resetStats();

}  // namespace sim
