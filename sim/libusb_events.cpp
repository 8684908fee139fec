// libusb's event handling on the simulated board. Completions run here
// only, in the caller's thread: the transfers served by the board in
// submission order per endpoint, and those cancelled or past their timeout.
// With nothing to complete, the call waits on the board's clock for the
// next deadline (the virtual clock jumps there, so a timeout costs no wall
// time); with nothing in flight it returns at once.
#include <algorithm>
#include <cstdlib>

#include "board.h"
#include "libusb_private.h"
#include "stats.h"

using sim::board;
using sim::stats;
using namespace sim::usb;

namespace {

// libusb_handle_events and libusb_handle_events_completed wait this long.
constexpr int64_t kDefaultWaitMs = 60000;

bool isHead(const std::vector<InFlight>& list, size_t i)
{
    for (size_t k = 0; k < i; ++k)
        if (list[k].handleId == list[i].handleId && list[k].endpoint == list[i].endpoint)
            return false;
    return true;
}

void complete(size_t index, libusb_transfer_status status)
{
    InFlight f = takeInFlight(index);
    libusb_transfer* t = f.transfer;
    t->actual_length = std::min(f.done, t->length);
    if (status == LIBUSB_TRANSFER_COMPLETED && (t->flags & LIBUSB_TRANSFER_SHORT_NOT_OK)
        && t->actual_length < t->length)
        status = LIBUSB_TRANSFER_ERROR;
    t->status = status;
    ++stats().completions;
    if (f.deadlineMs >= 0 && board().clock().nowMs() >= f.deadlineMs)
        ++stats().lateCompletions;
    const bool freeAfter = t->flags & LIBUSB_TRANSFER_FREE_TRANSFER;
    if (t->callback)
        t->callback(t);
    if (freeAfter && layer().transfers.count(t))
        libusb_free_transfer(t);
}

// Completes every transfer of ctx that can complete, oldest first, among
// those submitted before the call began (resubmissions from callbacks wait
// for the next call, as with a real bus). Returns whether any completed;
// passNow is the time of the last pass, the one that found nothing more.
bool completeReady(libusb_context* ctx, uint64_t beforeSeq, int64_t& passNow)
{
    bool any = false;
    for (;;) {
        std::vector<InFlight>& list = layer().inFlight;
        const int64_t now = board().clock().nowMs();
        passNow = now;
        bool found = false;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].ctx != ctx || list[i].seq >= beforeSeq)
                continue;
            libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
            if (progress(list[i], isHead(list, i), now, status)) {
                complete(i, status);
                found = true;
                break;      // the callback may have changed the list
            }
        }
        if (!found)
            return any;
        any = true;
    }
}

// The earliest time at which a transfer of ctx may complete without a new
// event from the caller: a deadline or the end of a transfer's latency.
// now must be the time of the completion pass that found nothing: a latency
// that ended by then was seen by that pass, one that ends later is an event
// even when the wall clock has reached it since. -1 when none has one;
// false when nothing of ctx is in flight.
bool nextEvent(libusb_context* ctx, int64_t now, int64_t& next)
{
    bool any = false;
    // A late answer reaching the endpoint is an event for a waiting read.
    next = board().lateAnswerDueMs();
    for (const InFlight& f : layer().inFlight) {
        if (f.ctx != ctx)
            continue;
        any = true;
        // A cancelled transfer's timeout no longer applies: it comes back
        // when its cancellation is through.
        const int64_t deadline = f.cancelled ? int64_t(-1) : f.deadlineMs;
        for (int64_t t : {deadline, f.readyMs > now ? f.readyMs : int64_t(-1)})
            if (t >= 0 && (next < 0 || t < next))
                next = t;
    }
    return any;
}

int countCall()
{
    sim::SimStats& s = stats();
    ++s.eventCalls;
    const sim::SimConfig& c = board().config();
    if (c.eventsInterruptedAt > 0 && s.eventCalls >= c.eventsInterruptedAt
        && s.eventCalls < int64_t(c.eventsInterruptedAt) + c.eventsInterruptedCalls)
        return LIBUSB_ERROR_INTERRUPTED;
    const bool fails = c.eventsFailAt > 0
                       && (s.eventCalls == c.eventsFailAt
                           || (c.eventsKeepFailing && s.eventCalls > c.eventsFailAt));
    return fails ? c.eventsError : 0;
}

}  // namespace

namespace sim::usb {

int handleEvents(libusb_context* ctx, int64_t timeoutMs, int* completed)
{
    libusb_context* c = resolveContext(ctx);
    if (!c)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (completed && *completed)
        return LIBUSB_SUCCESS;
    SimClock& clock = board().clock();
    const int64_t limit = clock.nowMs() + timeoutMs;
    const uint64_t beforeSeq = layer().nextSeq;
    for (;;) {
        int64_t passNow;
        if (completeReady(c, beforeSeq, passNow))
            return LIBUSB_SUCCESS;
        int64_t next;
        if (!nextEvent(c, passNow, next))
            return LIBUSB_SUCCESS;      // nothing in flight: never wait
        if (next < 0 || next > limit) {
            clock.waitUntil(limit);
            completeReady(c, beforeSeq, passNow);
            return LIBUSB_SUCCESS;
        }
        clock.waitUntil(next);
    }
}

}  // namespace sim::usb

extern "C" {

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv,
                                                       int* completed)
{
    if (int rc = countCall())
        return rc;
    if (!tv || tv->tv_sec < 0 || tv->tv_usec < 0 || tv->tv_usec >= 1000000)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Rounded up, so a short wait is still a wait.
    const int64_t ms = int64_t(tv->tv_sec) * 1000 + (int64_t(tv->tv_usec) + 999) / 1000;
    return handleEvents(ctx, ms, completed);
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv)
{
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context* ctx, int* completed)
{
    if (int rc = countCall())
        return rc;
    return handleEvents(ctx, kDefaultWaitMs, completed);
}

int LIBUSB_CALL libusb_handle_events(libusb_context* ctx)
{
    return libusb_handle_events_completed(ctx, nullptr);
}

}  // extern "C"
