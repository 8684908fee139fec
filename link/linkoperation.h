// LinkOperation: one operation's scope on the link (a run, a frame, a
// status poll, a settings transfer, a flash step).
//
// The board's answers carry no marker: an answer that came late, or input
// nobody asked for, looks like the next request's answer. So the programs
// never talk to the board outside an operation. An operation is begun on
// the link before its first request; when the link is out of step (an
// exchange failed, input was dropped or left over, a request was refused
// since it was last shown in step) the link first shows that it is back in
// step: it sends the firmware timestamp request, whose answer it knows, and
// reads until that answer is the last thing that came, dropping what came
// before it. Where it cannot within its bound (the longest timeout of the
// reads whose answers may still come, plus 2 s), or knows no answer yet,
// the operation does not start and nothing is sent; the link tries again
// at the next operation. A board reset ("Reset connection") ends the state.
//
// Every request and every read of answers of the operation goes through
// this object. After the first failed exchange of the operation every
// further call moves nothing and returns 0: the operation ends there, and
// what it read is never data. finish() closes the operation: input left
// over at its end puts it (and the link) out of step too, so what the
// operation read is data only once finish() returned true.
//
// A plain value: it holds the link by reference and must not outlive it.
#pragma once

#include <cstdint>
#include <string>

#include "usblink.h"

class LinkOperation {
public:
    // Begins an operation on link: shows the link in step first when it is
    // out of step. On a blocked link nothing is sent ("Blocked" once).
    explicit LinkOperation(UsbLink& link);
    // Calls finish() when it was not called.
    ~LinkOperation();

    LinkOperation(const LinkOperation&) = delete;
    LinkOperation& operator=(const LinkOperation&) = delete;

    // False when the link could not show it was in step before the
    // operation's first request, or was blocked: nothing was sent and
    // nothing will be.
    bool started() const;
    // True while the operation started and none of its exchanges failed.
    bool inStep() const;
    bool failed() const { return !inStep(); }

    // The link's calls, within the operation: they move nothing once the
    // operation failed. Units and results as on UsbLink.
    int64_t writeWords(int64_t nWords, const uint32_t* words, uint32_t timeoutMs);
    int64_t readWords(int64_t nWords, void* dst, uint32_t timeoutMs, bool returnEarly = false);
    int64_t writeBytes(int64_t nBytes, const void* data, uint32_t timeoutMs);
    int64_t readBytes(int64_t nBytes, void* dst, uint32_t timeoutMs, bool returnEarly = false);
    // True when both words went out.
    bool writeRegister(uint8_t target, uint32_t value, uint32_t timeoutMs);
    // Vendor status query (requests 19 and 20): the OR of the reply words,
    // 0 when nothing came or the operation failed.
    uint32_t queryStatus();

    // The firmware timestamp request (a register write to target 15) and
    // its 4-byte answer. True when the answer came whole and the operation
    // is still in step; the link then keeps the value as the known answer
    // by which it shows later that it is back in step. The programs read
    // it once the connection is open, before any other operation.
    bool readTimestamp(uint32_t& timestamp, uint32_t timeoutMs);

    // Ends the operation and returns inStep(). Input left over at its end
    // (bytes stored beyond its last read, or a packet behind an answer that
    // filled its last transfer) means the answers were out of step. Further
    // calls return the same.
    bool finish();
    bool finished() const { return done; }

    // Why the operation failed, one of the linkcause strings
    // (failurecause.h): linkcause::answersAreOutOfStep when it could not
    // start on a healthy link, else the cause of its first failed exchange
    // (a later failure does not rename it); empty while it is in step.
    std::string cause() const;

    UsbLink& usbLink() const { return link; }

private:
    // Whether a call may go to the link; records the first failure after it.
    bool mayCall() const;
    void noteOutcome();

    UsbLink& link;
    UsbLink::OperationMark mark;
    bool open = true;       // counted in the link's open operations
    bool begun = false;
    bool done = false;
    bool readAny = false;
    // The first failure of the operation, kept as it was named then.
    mutable UsbLink::Failure failure = UsbLink::Failure::None;
};
