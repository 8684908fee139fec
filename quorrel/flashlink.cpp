/*
 * Runs the flash's transactions through one LinkOperation: sends blocks, reads status and data,
 * polls a busy flash, and loops page by page when writing and reading. Every exchange's success
 * comes from step.inStep(), not from counts. Once the step is out of step, later calls fail too.
 * Polling keeps time through a PollClock, which a test may replace in a process-wide slot.
 * failureText turns a PageResult into the console line.
 */
#include "flashlink.h"

#include <chrono>
#include <thread>

#include "flashblocks.h"
#include "hextext.h"

namespace flash {

int64_t steadyMs()
{
    using namespace std::chrono;
    // The steady clock's epoch is arbitrary; only differences between two readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

PollClock systemPollClock()
{
    return {steadyMs, [] { std::this_thread::sleep_for(kPollPause); }};
}

namespace {

PollClock& replacedPollClock()
{
    // Empty until a test sets it, so programPollClock falls back to the system clock. It is shared
    // by every caller in the process.
    static PollClock clock;
    return clock;
}

}  // namespace

PollClock programPollClock()
{
    const PollClock& replaced = replacedPollClock();
    return replaced.nowMs ? replaced : systemPollClock();
}

void setProgramPollClockForTesting(const PollClock& clock)
{
    replacedPollClock() = clock;
}

std::string failureText(const PageResult& result, Work work)
{
    const std::string error =
        std::string("Error while ") + (work == Work::Erasing ? "erasing" : "writing") + " flash, ";
    switch (result.outcome) {
    case Outcome::Done:
        return "";
    case Outcome::LinkFailed:
        return error + "USB link failed";
    case Outcome::NoPageSize:
        // This line has no "Error while" prefix and no status, since nothing was sent.
        return "Wrong flash size reported";
    case Outcome::StillBusy:
        return error + "status " + hexText(result.status, 2) + ", flash still busy after "
               + std::to_string(result.limitMs) + " ms";
    case Outcome::Failed:
        break;
    }
    // Failed falls through to here, as would any value the switch does not list.
    return error + "status " + hexText(result.status, 2);
}

// Whether an exchange succeeded is the operation's to say: a block the
// board did not take whole, an answer that came short, input dropped before
// a request and a call refused on a blocked link are all failed exchanges,
// after which the step is out of step and moves nothing more. The counts
// the calls return add nothing to that.

bool sendBlock(LinkOperation& step, const std::vector<uint32_t>& block)
{
    step.writeWords(int64_t(block.size()), block.data(), kTimeoutMs);
    // Success is judged by the step's state, not by the count writeWords returns.
    return step.inStep();
}

void sendSetupWord(LinkOperation& step)
{
    step.writeRegister(FpgaTarget::SpiFlash, kSetupWord, kTimeoutMs);
}

bool readStatus(LinkOperation& step, std::ostream& out, uint8_t& status)
{
    uint32_t word = 0;
    // A failed send leaves the step out of step, so the single inStep check after the read covers
    // both exchanges.
    sendBlock(step, statusReadBlock());
    step.readWords(1, &word, kTimeoutMs);
    if (step.inStep()) {
        status = statusFromAnswer(word);
        return true;
    }
    out << "Error receiving data" << std::endl;
    // Status is reset to 0 so that a failed read never leaves an earlier answer in place.
    status = 0;
    return false;
}

bool readTransaction(LinkOperation& step, uint32_t address, uint32_t n, uint8_t* dst)
{
    sendBlock(step, readBlock(address, n));
    step.readBytes(int64_t(n), dst, kTimeoutMs);
    return step.inStep();
}

PageResult waitWhileBusy(LinkOperation& step, std::ostream& out, int64_t limitMs, const PollClock& clock,
                         const std::function<void()>& tick, int64_t tickMs)
{
    PageResult result;
    const int64_t start = clock.nowMs();
    int64_t lastTick = start;
    for (int polls = 1;; ++polls) {
        const int64_t now = clock.nowMs();
        // The tick is measured from this iteration's time, but lastTick is taken after the tick
        // returns, so the tick's own duration does not shorten the next interval.
        if (tick && now - lastTick > tickMs) {
            tick();
            lastTick = clock.nowMs();
        }
        // Lateness is judged before the read. With limit 20, a poll starting at 19 ms whose busy
        // answer arrives at 25 ms loops again; the next poll, starting at 25 ms, ends the wait if
        // the flash is still busy.
        const bool late = now - start > limitMs;
        if (!readStatus(step, out, result.status)) {
            result.outcome = Outcome::LinkFailed;
            return result;
        }
        // statusBusy needs bit 0 set and bits 2-7 clear, with bit 1 ignored. So 0x21 ends the wait
        // as Failed, and 0x00 ends it as Done.
        if (!statusBusy(result.status)) {
            result.outcome = statusFailed(result.status) ? Outcome::Failed : Outcome::Done;
            return result;
        }
        if (late) {
            result.outcome = Outcome::StillBusy;
            result.limitMs = limitMs;
            return result;
        }
        // The first 16 polls, or the first 2 ms, run back to back; after that, every busy answer
        // is followed by a pause.
        if (polls >= kEagerPolls || clock.nowMs() - start >= kEagerMs)
            clock.pause();
    }
}

PageResult waitForIdle(LinkOperation& step, std::ostream& out, int64_t limitMs, const PollClock& clock,
                       const std::function<void()>& tick)
{
    PageResult result = waitWhileBusy(step, out, limitMs, clock, tick);
    // Failure bits left from an earlier operation on a chip that is no
    // longer busy do not keep the next one from starting.
    if (result.outcome == Outcome::Failed && !(result.status & kStatusBusyBit))
        result.outcome = Outcome::Done;
    return result;
}

PageResult programPage(LinkOperation& step, std::ostream& out, uint32_t address, const uint8_t* data,
                       uint32_t m, int64_t limitMs, const PollClock& clock)
{
    // A block that did not go out programmed nothing; the flash's idle
    // status must not make it look written.
    if (!sendBlock(step, programBlock(address, data, m)))
        return {Outcome::LinkFailed, 0};
    // Page programs pass no tick.
    return waitWhileBusy(step, out, limitMs, clock);
}

PageResult writePages(LinkOperation& step, std::ostream& out, const std::vector<uint8_t>& image,
                      uint32_t offset, uint32_t pageSize, const Progress& progress,
                      int64_t limitMs, const PollClock& clock)
{
    // A page size of 0 would program nothing for ever.
    if (pageSize == 0)
        return {Outcome::NoPageSize, 0};
    PageResult result;
    const uint64_t total = image.size();
    uint64_t pos = 0;
    uint64_t countdown = kProgressBytes;
    // Example: 1000 bytes with 256-byte pages give three full pages, then pos = 768 and a last
    // page of 232 bytes.
    while (pos + pageSize <= total) {
        // With 256-byte pages, countdown reaches 0 after 400 pages, so the 401st iteration reports
        // progress(102400, total) before its page.
        if (countdown < pageSize) {
            if (progress)
                progress(pos, total);
            countdown = kProgressBytes;
        }
        countdown -= pageSize;
        result = programPage(step, out, uint32_t(offset + pos), image.data() + pos, pageSize,
                             limitMs, clock);
        if (!result.ok())
            return result;
        pos += pageSize;
    }
    // The short last page's result replaces the last full page's. An empty image sends nothing and
    // returns the default Done.
    if (pos < total)
        result = programPage(step, out, uint32_t(offset + pos), image.data() + pos,
                             uint32_t(total - pos), limitMs, clock);
    return result;
}

PageResult eraseChip(LinkOperation& step, std::ostream& out, int64_t limitMs, const PollClock& clock,
                     const std::function<void()>& tick)
{
    if (!sendBlock(step, commandBlock(ChipErase)))
        return {Outcome::LinkFailed, 0};
    return waitWhileBusy(step, out, limitMs, clock, tick);
}

Outcome readPages(LinkOperation& step, std::vector<uint8_t>& dst, uint32_t address, uint32_t pageSize,
                  const Progress& progress)
{
    // A page size of 0 would read nothing for ever.
    if (pageSize == 0)
        return Outcome::NoPageSize;
    // An empty dst returns Done without any transaction.
    const uint64_t total = dst.size();
    uint64_t countdown = kProgressBytes;
    uint64_t offset = 0;
    for (; offset + pageSize <= total; offset += pageSize) {
        if (countdown < pageSize) {
            if (progress)
                progress(offset, total);
            countdown = kProgressBytes;
        }
        countdown -= pageSize;
        if (!readTransaction(step, uint32_t(address + offset), pageSize, dst.data() + offset))
            return Outcome::LinkFailed;
    }
    // The remainder goes in one shorter transaction, the same as in writePages.
    if (offset < total
        && !readTransaction(step, uint32_t(address + offset), uint32_t(total - offset),
                            dst.data() + offset))
        return Outcome::LinkFailed;
    return Outcome::Done;
}

int64_t drainAnswers(UsbLink& link, uint32_t timeoutMs)
{
    // The drain reports words; four bytes each give the byte count.
    return link.drainInput(timeoutMs).words * 4;
}

}  // namespace flash
