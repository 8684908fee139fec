// The word blocks of a TDC data acquisition and of a memory read-back, and
// the check of the words an acquisition asks the engine to send back. Plain
// functions beside the window, so tests check them without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acquisition {

// The engine takes the number of words to send back in the low 28 bits of
// the request word; a larger count would spill into the sub-command bits
// and become another command.
constexpr uint64_t maxRequestWords = (uint64_t(1) << 28) - 1;

// Words a run of cycles acquisition cycles sends back: cycles x frameWords
// when the memory is read back, else 0. In 64 bits: 16383 cycles of 131072
// words do not fit in 32.
uint64_t runWordCount(uint32_t cycles, uint32_t frameWords, bool readMemory);

// Why a word count cannot be run, or an empty string when it can: the count
// must fit the request field.
std::string requestProblem(uint64_t words);

// The run block of target 4: {0x04000004, 0xA0000000 | words, 0x10000000,
// cycle count, 0x30000000}, with four multiplexer settings per cycle when
// the multiplexer switches. words must pass requestProblem.
std::vector<uint32_t> runBlock(uint32_t words, uint32_t cycles, bool muxSwitch);

// The read-back block of target 4: {0x04000003, 0xA0000000 | frameWords,
// 0x20000008 | muxInit, 0x30000000}: bit 3 reads the inactive buffer,
// bits 0 and 1 are the multiplexer setting.
std::vector<uint32_t> readBackBlock(uint32_t frameWords, uint32_t muxInit);

// Makes words hold count zeros. Returns false, leaving words empty, when
// that much memory cannot be had, so that a huge request ends in a message
// rather than in the end of the program.
bool zeroFill(std::vector<uint32_t> &words, uint64_t count);

// The standard-error line of a read that came back short.
std::string shortReadMessage(int64_t received, uint64_t requested);

// How far one acquisition run got.
struct RunOutcome {
    bool refused = false;    // not started: too large, or no memory for it
    bool blockSent = false;  // the run block reached the board whole
    bool linkOk = false;     // the link was healthy after the run
    bool deviceMissing = false;  // the link found no device, or lost it
    // No exchange of the run (its settings included) failed and no input
    // was dropped after its first request: the words are the run's own.
    bool inStep = true;
    uint64_t requested = 0;  // words the run asked the engine to send back
    int64_t received = 0;    // words that arrived of those
    bool waitWordRead = true;  // the wait-cycle word after them arrived
    // Why the run's operation failed, as the link names it (empty: the
    // cause follows from the fields above).
    std::string cause;
};

// True when the run gave every word it asked for on a healthy link, with
// every exchange in step (its wait-cycle word included): a run without
// read-back that reached the board counts, with no words.
bool complete(const RunOutcome &run);

// The one standard-error line of a batch run that did not complete, saying
// what happened; a batch run writes its results file only when complete, so
// the line says the file was not written. Empty for a complete run.
// resultsFile is the name as given.
std::string incompleteRunLine(const RunOutcome &run, const std::string &resultsFile);

// The one line of a batch run in which an exchange failed before its
// acquisition (connecting, the settings): the acquisition is not started.
// cause names it as the link knows it (failureCause).
std::string batchExchangeLine(const std::string &cause, const std::string &resultsFile);

// The same for the window's Debug log, which says that nothing of the run
// is kept to save: empty for a complete run or one that was refused
// (which the window marks already).
std::string incompleteRunLog(const RunOutcome &run);

// The one line of a batch run whose link is not healthy at the start, by
// the link's status: a device the link found missing (not there at the
// open, or gone at its first traffic) or a status of 1 is a device not
// found (or not usable), anything else a link that failed at its first
// traffic, named as blocked with libusb's name of the code.
std::string batchStartLine(int32_t linkStatus, bool deviceMissing);

// What a run that did not complete brought, for a remote client's "Error: "
// reply ("Incomplete acquisition (<cause>): 10 of 20 words arrived", and
// ", the wait-cycle word did not" when only that word is missing); empty
// for a complete run.
std::string incompleteRunReply(const RunOutcome &run);

}  // namespace acquisition
