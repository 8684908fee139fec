// What became of one acquisition run, and how the window words a run that
// did not bring its data.
#pragma once

#include <cstdint>

#include <QString>

struct RunResult {
    uint64_t wanted = 0;      // words of the run (SensorControl::wordsPerRun)
    uint64_t received = 0;    // words that arrived
    bool refused = false;     // too large to be held: never started
    bool linkHealthy = true;  // the link still moves data after the run
    bool deviceMissing = false;  // the link found the sensor gone

    // Only a complete run holds data: every word came over a healthy link.
    bool complete() const { return !refused && linkHealthy && received == wanted; }
};

// One line naming what went wrong ("Run incomplete: 100 of 515 words
// received."); empty for a complete run.
QString runProblemText(const RunResult& run, uint64_t wordLimit);
