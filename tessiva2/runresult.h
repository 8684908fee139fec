// What became of one acquisition run, and how the window words a run that
// did not bring its data.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

class LinkOperation;

struct RunResult {
    uint64_t wanted = 0;      // words of the run (SensorControl::wordsPerRun)
    uint64_t received = 0;    // words that arrived
    bool refused = false;     // too large to be held: never started
    bool started = false;     // its start went out within an operation still in step
    bool linkHealthy = true;  // the link still moves data after the run
    bool deviceMissing = false;  // the link found the sensor gone
    // Its operation stayed in step to its end: no exchange of it failed,
    // no input was dropped within it or left over after it. Words that came
    // whole are still no run's data otherwise.
    bool inStep = true;
    std::string cause;        // why the operation failed (LinkOperation::cause)

    // Only a complete run holds data: every word came, over a healthy link,
    // within an operation that stayed in step.
    bool complete() const { return !refused && linkHealthy && inStep && received == wanted; }
    // Words missing from an answer the board was asked for, on a healthy
    // link: the short count names that cause itself.
    bool wordsMissing() const { return !refused && linkHealthy && started && received < wanted; }

    // Notes the state of the operation and its link so far.
    void noteLink(const LinkOperation& op);
    // Ends the run's operation (what is left over at its end puts it out of
    // step) and notes how it ended. Called before the run's words are used.
    void endOperation(LinkOperation& op);
};

// One line naming what went wrong ("Run incomplete: 100 of 515 words
// received."); empty for a complete run.
QString runProblemText(const RunResult& run, uint64_t wordLimit);
