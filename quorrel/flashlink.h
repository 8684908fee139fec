// The flash transactions on the USB link: one block out, its answer in.
// These run the long page loops of writing and reading the flash and the
// status polls of programming and erasing, so that tests and benchmarks
// drive them without a window; the window adds the console messages and
// the progress display around them.
//
// Messages (one line each) go to the stream the caller passes, which is the
// console in the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "linkoperation.h"

namespace flash {

// Progress of a page loop, called each time another kProgressBytes have
// been transferred, before the next page: done bytes of total. Runs in the
// caller's thread, between two pages.
using Progress = std::function<void(uint64_t done, uint64_t total)>;
constexpr uint64_t kProgressBytes = 102400;

// The time the status polls keep their deadline by, and the pause between
// two polls of a busy flash. The program uses the steady clock and sleeps
// kPollPause. A wait polls back to back first, for kEagerPolls polls or
// kEagerMs, whichever ends first, and pauses only after that: a chip
// programs a page in about 0.7 ms, a few polls, and a pause in that time
// would only delay the page (a whole-flash write makes 65536 of them); a
// long wait (an erase) still leaves the link and the processor room. Tests
// pass a clock whose pause moves its own time, so a flash that never gets
// ready fails at once.
struct PollClock {
    std::function<int64_t()> nowMs;
    std::function<void()> pause;
};
constexpr std::chrono::microseconds kPollPause{100};
constexpr int kEagerPolls = 16;
constexpr int64_t kEagerMs = 2;
PollClock systemPollClock();
// The clock the window's polls keep time by: systemPollClock(), unless a
// test put another in its place (one that follows a simulated board's
// virtual time, so that a flash busy for minutes costs the test no wall
// time). A clock without nowMs gives the system's back.
PollClock programPollClock();
void setProgramPollClockForTesting(const PollClock& clock);

// How an operation on the flash ended.
enum class Outcome {
    Done,
    Failed,         // a failure bit (2-7) of the status is set
    StillBusy,      // busy beyond the deadline
    LinkFailed,     // a block did not go out or a status read got no answer
    NoPageSize,     // page size 0: nothing was sent
};

struct PageResult {
    Outcome outcome = Outcome::Done;
    uint8_t status = 0;   // the last status read (0 when none came)
    int64_t limitMs = 0;  // StillBusy: the deadline the flash stayed busy past
    bool ok() const { return outcome == Outcome::Done; }
};

// What a wait on the flash belongs to, for its failure line.
enum class Work { Writing, Erasing };

// The console line for a failed write or erase: "Error while writing
// flash, status " (an erase: "Error while erasing flash, status ") and the
// status for the flash's own failures (followed by ", flash still busy
// after N ms" for a flash busy past its deadline), a line that names the
// link when the link failed (a status of 0 would read as ready).
std::string failureText(const PageResult& result, Work work = Work::Writing);

// Every function below works within the operation of one step on the
// flash (an erase, a write, a read: LinkOperation): its requests and reads
// go through it, and once an exchange of the step failed, or input was
// dropped after its first request, nothing more is moved and every call
// fails: its answers are out of step, and the next one could be another
// request's.

// Sends one block; true when every word went out and the step is in step.
bool sendBlock(LinkOperation& step, const std::vector<uint32_t>& block);
// The setup word as a register write to the bridge. It is never a step's
// last exchange: whether it went out, the step's next check says.
void sendSetupWord(LinkOperation& step);

// Status read. True when the answer word came and the step is in step;
// otherwise status is 0 and "Error receiving data" is written to out.
bool readStatus(LinkOperation& step, std::ostream& out, uint8_t& status);

// One read transaction of n bytes (a multiple of 4, at most 4095) at address
// into dst; true when all n bytes arrived and the step is in step.
bool readTransaction(LinkOperation& step, uint32_t address, uint32_t n, uint8_t* dst);

// Polls the status until the flash is neither busy nor failed, pausing
// between polls once the first ones found it busy (see PollClock). The
// deadline is limitMs from the call; a busy answer ends the wait only when
// its poll began after the deadline, so a slow link never cuts the chip's
// time short. tick (may be empty) runs before a poll whenever tickMs have
// passed since the call or the last tick.
PageResult waitWhileBusy(LinkOperation& step, std::ostream& out, int64_t limitMs, const PollClock& clock,
                         const std::function<void()>& tick = {}, int64_t tickMs = 500);

// Before an erase or a write: reads the status and, while the chip is
// still busy (with an operation the program broke off, or a program of its
// own), waits for it as waitWhileBusy does. Done once the busy bit is clear,
// also when the failure bits of an earlier operation are still shown; a
// chip that is busy past limitMs, reports a failure while busy, or cannot
// be read ends it otherwise, and the caller then sends nothing more: a busy
// chip ignores write enable and program, so a page sent then would be lost
// while the poll after it counted it written.
PageResult waitForIdle(LinkOperation& step, std::ostream& out, int64_t limitMs, const PollClock& clock,
                       const std::function<void()>& tick = {});

// Write enable and page program of m bytes (1..page size) at address, then
// the status polls. A page that cannot be confirmed is not reported done.
PageResult programPage(LinkOperation& step, std::ostream& out, uint32_t address, const uint8_t* data,
                       uint32_t m, int64_t limitMs, const PollClock& clock);

// Programs image at flash address offset page by page: full pages first,
// then the remaining bytes as one shorter page. Stops at the first failed
// page; refuses a page size of 0. The caller checks size and alignment.
PageResult writePages(LinkOperation& step, std::ostream& out, const std::vector<uint8_t>& image,
                      uint32_t offset, uint32_t pageSize, const Progress& progress,
                      int64_t limitMs, const PollClock& clock);

// Sends the chip-erase block and waits for the erase to end; tick as in
// waitWhileBusy (the erase dots). The write enable goes before, by the
// caller.
PageResult eraseChip(LinkOperation& step, std::ostream& out, int64_t limitMs, const PollClock& clock,
                     const std::function<void()>& tick);

// Reads dst.size() bytes (a multiple of 4) from address into dst, pageSize
// bytes per transaction and the rest in one more. Done, LinkFailed at the
// first short answer (dst keeps what was read so far), or NoPageSize.
Outcome readPages(LinkOperation& step, std::vector<uint8_t>& dst, uint32_t address, uint32_t pageSize,
                  const Progress& progress);

// Reads and drops IN data that nobody asked for, such as the late answer
// of a read that timed out, until a read of up to timeoutMs brings nothing
// or the link's drain budget runs out (a board that keeps sending): the
// next answer is then read from its first byte, not shifted by the old
// one. Returns the bytes dropped.
int64_t drainAnswers(UsbLink& link, uint32_t timeoutMs);

// Milliseconds of a steady clock.
int64_t steadyMs();

}  // namespace flash
