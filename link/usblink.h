// UsbLink: the one object through which the programs reach the camera board.
//
// It opens the FX3 USB bridge with libusb-1.0, resets the board behind it with
// vendor control requests, frames register writes as FPGA word blocks and
// moves 32-bit words over the two bulk endpoints (0x01 OUT, 0x81 IN) with a
// pool of 32 asynchronous transfers of 8192 bytes.
//
// Every call is synchronous for the caller and runs in the caller's thread:
// the completion functions run inside the link's own libusb event handling,
// between its own steps, so nothing here is locked. The link is not
// reentrant.
//
// statusCode decides whether data may flow: 0 is healthy; 1 means the device
// was not found, a kernel driver is active or a transfer could not be
// allocated; a negative value is the libusb code of the call that failed.
// While it is not 0 every read and write moves nothing, until resetBoard or
// reopen; the first refused call after the link was healthy prints "Blocked"
// (once, not once per word block of a run that goes on). A write that the
// board did not take whole before its timeout blocks the link too: the
// words after it would be refused the same way, each after a long wait.
//
// No answer is taken for another's. The board's answers carry no marker,
// so a late answer, or input nobody asked for, looks like the next
// request's. The link keeps whether its answers may be out of step: any
// failed exchange, input dropped before a request and input left over at
// an operation's end put it out of step. Before each request it drops the
// IN bytes stored beyond earlier reads (one line). The programs talk to the
// board through operations (LinkOperation, linkoperation.h): an operation
// begun on a link that is out of step first shows that the answers are
// back in step, with an exchange whose answer the link knows (the firmware
// timestamp it read in step): the board answers in order, so once that
// answer is read everything before it has arrived and is dropped. Where
// that cannot be shown within a bound, the operation does not start.
//
// The proof can only come before an operation: a request made outside
// every operation after a failure may be answered by what came late. The
// link counts such requests and reads (exchangesOutsideOperations); the
// programs' window tests check that the count stays 0, so a path that
// forgot its operation fails them. The link's own tests and the benches
// use the raw calls. Older callers take a mark() before an operation's
// first request and ask failedSince(mark) after its exchanges. Every
// message is one line on standard error.
#pragma once

#include <cstdint>
#include <vector>

#include <libusb.h>

#include "drain.h"
#include "fpgatarget.h"

class UsbLink {
public:
    // Opens nothing.
    UsbLink();
    // Opens the device with these ids at once; the outcome is status().
    UsbLink(uint16_t vendorId, uint16_t productId);
    // Closes the device and frees the transfer pool.
    ~UsbLink();

    UsbLink(const UsbLink&) = delete;
    UsbLink& operator=(const UsbLink&) = delete;

    // Device and control (usblink.cpp)

    // Opens, resets and claims the device, reads the packet sizes and fills
    // the pool. The outcome is statusCode; a failed open keeps what its
    // earlier steps obtained until close.
    void open(uint16_t vendorId, uint16_t productId);
    // Frees the pool, releases the interface, closes the handle, leaves libusb.
    void close();
    // close, drop stored IN bytes, open again with the ids of the last open.
    void reopen();
    // Vendor requests 4, 5, 4: resets the board and drops stored IN bytes.
    // Returns the result of the last request. Clears statusCode when the link
    // holds an open, claimed device with a transfer pool.
    int32_t resetBoard();
    // One control transfer; returns the bytes moved or a negative libusb
    // code. A failed request counts as a failed exchange (failedSince);
    // statusCode changes only when event handling failed, which blocks the
    // link.
    int32_t controlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                            uint16_t wIndex, unsigned char* data, uint16_t wLength,
                            uint32_t timeoutMs);
    // Vendor requests 19 (12 bytes) and 20; returns the OR of the three reply
    // words (0 when nothing came).
    uint32_t queryStatus();
    int32_t status() const;
    bool isOk() const;
    // The device was not there at the last open, or a call since found it
    // gone (LIBUSB_ERROR_NO_DEVICE): a missing camera, as opposed to a link
    // that is blocked by a refusal, a stall or a timeout. Cleared by open.
    bool deviceMissing() const;
    // The answers may be out of step: an exchange failed, input was dropped
    // before a request or left over at an operation's end, and no operation
    // has shown since that the board's answers are back in step. Cleared by
    // resetBoard and open. The programs show "Connected" only while the link
    // is healthy and not out of step.
    bool outOfStep() const;
    // Requests and reads (bulk writes and reads, control requests) made
    // while no operation (LinkOperation) was open, since the link was
    // built. A board reset and the drain after it do not count: they end
    // the out-of-step state rather than rely on it. The programs' window
    // tests check that this stays 0: every exchange of a program goes
    // through an operation.
    uint64_t exchangesOutsideOperations() const;
    // The same count over every link of the process, so that a test can
    // check a window whose link it cannot see.
    static uint64_t exchangesOutsideOperationsOfAllLinks();

    // What went wrong in a failed exchange, as recorded when it happened
    // (failurecause.h names each).
    enum class Failure {
        None,
        DeviceMissing,    // the device was not there or went away
        Blocked,          // the status refuses data
        OutOfStep,        // input dropped before a request or left over at the end
        WordsMissing,     // a read came back short on an in-step, healthy link
        NotInStep,        // the link could not show it was back in step
    };

    // Where an operation starts in the link's record of its exchanges.
    struct OperationMark {
        uint64_t failures = 0;
        uint64_t requests = 0;
        uint64_t events = 0;    // failures and dropped input (firstFailureSince)
    };
    // Taken by an operation before its first request.
    OperationMark mark() const;
    // True when since the mark an exchange failed (a read that came back
    // short of its request or failed, a write the board did not take whole,
    // a failed control request, a call refused while the link is blocked),
    // or input was dropped before any request but the first one after the
    // mark: the answers are out of step, and nothing read since is data.
    // Input dropped before the first request belongs to what came earlier.
    // A read with returnEarly that brings less is no failure.
    bool failedSince(const OperationMark& mark) const;
    // The first failed exchange or dropped input since the mark, this time
    // after the mark's first request too; Failure::None when there was none.
    Failure firstFailureSince(const OperationMark& mark) const;
    // Drops the IN bytes stored beyond an earlier read.
    void discardLeftover();
    // Reads and drops what the IN endpoint still holds, the stored bytes
    // first: reads of up to timeoutMs each, returning early, until one
    // brings nothing or the budget (drainWordLimit words, drainTimeLimit)
    // runs out. Prints "Drain stopped after N words: the board keeps
    // sending." when the budget ran out. Used after a board reset
    // (usblink_drain.cpp).
    DrainResult drainInput(uint32_t timeoutMs = drainTimeoutMs);
    // Sends the two-word block {(target << 24) | 1, value}.
    void writeRegister(uint8_t target, uint32_t value, uint32_t timeoutMs);

    // Bulk word transfers (usblink_transfers.cpp). timeoutMs is the limit of
    // each single transfer from its submission, 0 for none. The caller's
    // buffer is used only during the call.

    // Sends nWords words, least significant byte first, as they lie in
    // memory. Returns the whole words sent.
    int64_t writeWords(int64_t nWords, const uint32_t* words, uint32_t timeoutMs);
    // Collects nWords words into dst (at least nWords * 4 bytes), stored IN
    // bytes first. With returnEarly it returns after the first pass that
    // delivered anything. Returns the whole words delivered.
    int64_t readWords(int64_t nWords, void* dst, uint32_t timeoutMs, bool returnEarly = false);
    // Byte wrappers: nBytes / 4 words; the result is in bytes.
    int64_t writeBytes(int64_t nBytes, const void* data, uint32_t timeoutMs);
    int64_t readBytes(int64_t nBytes, void* dst, uint32_t timeoutMs, bool returnEarly = false);

    // Completion functions of the pooled transfers; run inside the link's
    // event handling. user_data is the link.
    static void LIBUSB_CALL onOutComplete(libusb_transfer* transfer);
    static void LIBUSB_CALL onInComplete(libusb_transfer* transfer);
    // Debug print of one transfer, one line on standard error.
    static void dumpTransfer(const libusb_transfer* transfer);

private:
    // An operation begins, checks and ends through the link's own record.
    friend class LinkOperation;

protected:
    // Protected so that the link's tests can see its state through a
    // derived probe (link/tests/linktestsupport.h); the layers built on the
    // link use only its public operations.
    uint16_t vendorId;
    uint16_t productId;
    libusb_device_handle* handle;
    bool claimed;
    int32_t inMaxPacket;
    int32_t outMaxPacket;               // read at open, not used further
    int32_t statusCode;
    std::vector<libusb_transfer*> transfers;
    std::vector<unsigned char*> buffers; // 8192 bytes each, paired with transfers
    unsigned char leftover[8192];       // IN bytes beyond a read's request
    int32_t leftoverCount;
    int32_t leftoverPos;
    // The transfer operation under way; set at its start.
    unsigned char* userBuffer;
    int64_t totalBytes;
    int64_t bytesInFlight;              // submitted, not yet completed
    int64_t bytesDone;                  // sent, or delivered to userBuffer
    int32_t shortPackets;
    // The read under way may return once bytes came (returnEarly): a
    // transfer that brought some is not submitted again, or the read would
    // wait out its whole timeout once more for nothing.
    bool returnEarlyRead;
    // The last IN transfer that completed a read was filled to its length:
    // the device did not end the answer with a short packet, so more of it
    // may follow in the next packet.
    bool lastReadEndedFull;
    // The longest timeout of the reads that came back short or failed
    // since the link was last in step: how late their answers may still
    // come (the bound of the in-step proof adds inStepMarginMs to it).
    uint32_t pendingAnswerTimeoutMs;
    // Operations begun and not yet finished (LinkOperation).
    int openOperations;
    // "Blocked" was printed since the link was last healthy at a call.
    bool blockedReported;

private:
    // Failed exchanges and requests since the link was built, and the
    // number of the request before which input was last dropped
    // (failedSince).
    uint64_t failedExchanges;
    uint64_t requestsSent;
    uint64_t lastDropBeforeRequest;
    // See exchangesOutsideOperations; a board reset or its drain is under
    // way while ownExchanges is set.
    uint64_t outsideExchanges;
    bool ownExchanges;
    // See deviceMissing and outOfStep.
    bool noDevice;
    bool answersOutOfStep;
    // The firmware timestamp read in step (LinkOperation::readTimestamp):
    // the known answer of the in-step proof.
    bool knownAnswerSet;
    uint32_t knownAnswer;
    // Failed exchanges and dropped input, and the kinds of the latest ones
    // by their number (firstFailureSince).
    uint64_t failureEvents;
    static constexpr size_t failureHistory = 64;
    Failure failureKinds[failureHistory];
    // This link's libusb_init succeeded and its libusb_exit is still due.
    // libusb counts the users of its default context: an exit without a
    // matching init would take the context from under another link's open
    // device (a never-opened link destroyed while another one works).
    bool libusbInitialised;
    // Transfers on the open handle could not be reaped after event handling
    // failed (strandPool): the link is blocked, and refuses control requests
    // too, until the handle is closed.
    bool transfersGivenUp;

    // Fills the pool up to 32 transfers and buffers.
    void allocTransfers();
    // Frees every pooled transfer and buffer. Nothing may be in flight.
    void freeTransfers();

    // Shared by both directions (usblink_transfers.cpp).
    bool submitChunk(libusb_transfer* transfer, unsigned char endpoint, unsigned char* buffer,
                     uint32_t timeoutMs);
    // Returns false when event handling failed (the link is then blocked).
    // timeoutMs: the transfers' own timeout, within which an interrupted
    // event wait is retried.
    bool waitForTransfers(uint32_t timeoutMs);
    // Hands the pool with transfers still in flight over to be freed by
    // their last completion, and blocks the link.
    void strandPool();
    // Lets go of a device an earlier open or a failed close left held:
    // frees the pool, closes the handle without another release attempt
    // and leaves libusb.
    void dropDevice();
    // libusb_close on the handle, and the transfers stranded on it freed
    // (libusb never completes them after the close).
    void closeHandle();
    // One control request as an asynchronous transfer under the link's own
    // wait (usblink_control.cpp), so that it ends within its timeout even
    // while libusb's event handling fails.
    int32_t runControlRequest(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                              uint16_t wIndex, unsigned char* data, uint16_t wLength,
                              uint32_t timeoutMs);
    void recordError(int32_t code);
    // A failed exchange (counted for failedSince too) or dropped input; puts
    // the link out of step.
    void recordFailure(Failure kind, bool exchange = true);
    // The kind of a failure that left the status non-zero.
    Failure statusFailure() const;
    // The bytes of a read: readWords without the record of its failure.
    // Returns the bytes delivered into dst.
    int64_t readInput(int64_t nBytes, void* dst, uint32_t timeoutMs, bool returnEarly);
    // Before an operation's first request (LinkOperation): true when the
    // link is healthy and in step, after showing it when it was out of
    // step (usblink_instep.cpp).
    bool showInStep();
    // At an operation's end (LinkOperation::finish): true when no input is
    // left over. With afterReads, an answer that filled its last transfer
    // is looked past once. Input left over puts the link out of step and
    // stays stored for the next proof to drop.
    bool nothingLeftOver(bool afterReads);
    // The timestamp read in step becomes the known answer.
    void setKnownAnswer(uint32_t timestamp);
    // Notes a result that says the device is gone.
    void noteDeviceGone(int32_t code);
    void recordTransferStatus(const libusb_transfer* transfer);
    bool canMoveData() const;
    // True (after printing "Blocked" once) when statusCode refuses data.
    bool refusedWhileBlocked();
    // Counts a call made outside every operation (exchangesOutsideOperations).
    void noteExchange();
    // Before a request: drops the stored bytes, in one line. The link is
    // then out of step.
    void dropStaleInput();
};
