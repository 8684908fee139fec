/*
 * Builds the command words of an acquisition run and of a memory read-back, prepares the receive
 * buffer, and turns a RunOutcome into the error lines for the batch run, the Debug log and a
 * remote reply. runWordCount gives the count that requestProblem must accept before runBlock is
 * built, and zeroFill then sizes the buffer for it. After the run, complete decides whether there
 * is anything to report. incompleteRunLine, incompleteRunLog and incompleteRunReply share
 * incompleteRunWhat, which uses the outcome's own cause or derives one with causeFromOutcome.
 */
#include "acquisitionrun.h"

#include <new>
#include <stdexcept>

#include <libusb.h>

namespace acquisition {

uint64_t runWordCount(uint32_t cycles, uint32_t frameWords, bool readMemory)
{
    // The factors are widened before multiplying: 65536 cycles of 65536 words give 4294967296,
    // which would wrap to 0 in 32 bits.
    return readMemory ? uint64_t(cycles) * uint64_t(frameWords) : 0;
}

std::string requestProblem(uint64_t words)
{
    // The limit itself passes: 268435455 is accepted and 268435456 is refused.
    if (words <= maxRequestWords)
        return std::string();
    return "Error: An acquisition of " + std::to_string(words)
           + " words is too large, the engine sends back at most "
           + std::to_string(maxRequestWords) + " words.";
}

std::vector<uint32_t> runBlock(uint32_t words, uint32_t cycles, bool muxSwitch)
{
    // With switching, each cycle counts four times: 10 cycles send a cycle count of 40.
    const uint32_t cycleCount = muxSwitch ? cycles * 4 : cycles;
    // The word count is ORed in unmasked, so 1000 words give 0xA00003E8.
    return {0x04000004u, 0xA0000000u | words, 0x10000000u, cycleCount, 0x30000000u};
}

std::vector<uint32_t> readBackBlock(uint32_t frameWords, uint32_t muxInit)
{
    // muxInit 2 gives a third word of 0x2000000A.
    return {0x04000003u, 0xA0000000u | frameWords, 0x20000008u | muxInit, 0x30000000u};
}

bool zeroFill(std::vector<uint32_t> &words, uint64_t count)
{
    words.clear();
    try {
        // Checking against max_size first means a 64-bit count is never silently narrowed by the
        // size_t cast on a 32-bit build.
        if (count > words.max_size())
            throw std::length_error("word count");
        words.assign(size_t(count), 0);
    } catch (const std::bad_alloc &) {
        // Swapping with an empty temporary releases the capacity as well as the size, so a failed
        // fill holds no memory.
        std::vector<uint32_t>().swap(words);
        return false;
    } catch (const std::length_error &) {
        std::vector<uint32_t>().swap(words);
        return false;
    }
    return true;
}

std::string shortReadMessage(int64_t received, uint64_t requested)
{
    return "Error: Only " + std::to_string(received) + " words received, instead of "
           + std::to_string(requested);
}

bool complete(const RunOutcome &run)
{
    // The wait-cycle word is one of the run's exchanges: without it the
    // run's operation is out of step.
    return !run.refused && run.blockSent && run.linkOk && run.inStep
           && run.received >= 0 && uint64_t(run.received) == run.requested;
}

namespace {

// The cause of a run whose operation named none (a run that was never
// sent, or an outcome put together without one).
std::string causeFromOutcome(const RunOutcome &run)
{
    // The first matching test wins, so a missing device is named even when linkOk is false as
    // well.
    if (run.deviceMissing)
        return "the device is missing";
    if (!run.linkOk)
        return "the link is blocked";
    if (!run.blockSent && run.inStep)
        return "the run block did not reach the board";
    // A negative received skips this test and falls through to "out of step".
    if (run.blockSent && run.received >= 0 && uint64_t(run.received) < run.requested)
        return "words are missing";
    return "the answers were out of step";
}

// "Incomplete acquisition (cause): R of N words arrived"
std::string incompleteRunWhat(const RunOutcome &run)
{
    const std::string cause = run.cause.empty() ? causeFromOutcome(run) : run.cause;
    // All words but the wait-cycle word after them: that word is named, or
    // the line would read as if nothing were missing.
    const bool onlyWaitWordMissing = run.blockSent && run.received >= 0
                                     && uint64_t(run.received) == run.requested
                                     && !run.waitWordRead;
    // 20 of 20 words with waitWordRead false gives "... 20 of 20 words arrived, the wait-cycle
    // word did not".
    return "Incomplete acquisition (" + cause + "): " + std::to_string(run.received)
           + " of " + std::to_string(run.requested) + " words arrived"
           + (onlyWaitWordMissing ? ", the wait-cycle word did not" : "");
}

std::string incompleteRunStart(const RunOutcome &run)
{
    return "Error: " + incompleteRunWhat(run);
}

}  // namespace

std::string incompleteRunLine(const RunOutcome &run, const std::string &resultsFile)
{
    if (complete(run))
        return std::string();
    const std::string file = "\"" + resultsFile + "\"";
    // A refused run is tested before incompleteRunStart because there is nothing to count for it.
    if (run.refused)
        return "Error: Acquisition refused, nothing acquired; " + file + " was not written.";
    return incompleteRunStart(run) + "; " + file + " was not written.";
}

std::string batchExchangeLine(const std::string &cause, const std::string &resultsFile)
{
    return "Error: An exchange with the board failed before the acquisition (" + cause
           + "); \"" + resultsFile + "\" was not written.";
}

std::string incompleteRunLog(const RunOutcome &run)
{
    // Unlike incompleteRunLine, a refused run gives an empty log line here.
    if (complete(run) || run.refused)
        return std::string();
    return incompleteRunStart(run) + "; nothing of it is kept to save.";
}

std::string batchStartLine(int32_t linkStatus, bool deviceMissing)
{
    if (linkStatus == 1 || deviceMissing)
        return "Error: FX3 device not found; the batch run ends without acquiring.";
    // libusb_error_name turns the status code into its libusb constant name, such as
    // LIBUSB_ERROR_TIMEOUT for -7.
    return std::string("Error: The USB link to the FX3 device is blocked (")
           + libusb_error_name(linkStatus) + "); the batch run ends without acquiring.";
}

std::string incompleteRunReply(const RunOutcome &run)
{
    if (complete(run))
        return std::string();
    if (run.refused)
        return "Acquisition refused, nothing acquired";
    return incompleteRunWhat(run);
}

}  // namespace acquisition
