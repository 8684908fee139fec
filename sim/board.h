// The simulated camera board: the FX3 bridge and the FPGA behind it.
//
// The model knows nothing of libusb structures or callbacks. A transport (the
// libusb layer in sim/libusb_*.cpp, or later an emulated usbfs device) hands
// it control requests and OUT bytes and takes IN bytes and control answers.
// Tests drive it through this header: fill a SimConfig, call sim::reset(),
// run the code under test, then read sim::board().trace().
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "simclock.h"
#include "trace.h"

namespace sim {

// Which program the board is serving. Target 5 is the intensity counter unit
// for Tessiva and the counting-window unit for Tessiva2. Auto: the shared
// library picks it from the executable's name, tests leave it at Tessiva.
enum class Program { Auto, Tessiva, Tessiva2, Quorrel };

// Every knob of the simulator. Tests fill it through the C++ API; the shared
// library fills it once from CAMSIM_* environment variables (simenv.cpp) and
// refuses to initialise on a name it does not know.
struct SimConfig {
    // Device
    bool devicePresent = true;          // CAMSIM_DEVICE=0 hides the FX3
    int inMaxPacket = 512;              // CAMSIM_IN_MAX_PACKET, 512 or 1024
    int outMaxPacket = 512;             // CAMSIM_OUT_MAX_PACKET
    bool kernelDriverActive = false;    // CAMSIM_KERNEL_DRIVER=1
    bool kernelDriverNotSupported = false; // query answers LIBUSB_ERROR_NOT_SUPPORTED
    Program program = Program::Auto;    // CAMSIM_PROGRAM=tessiva|tessiva2|quorrel
    uint32_t seed = 1;                  // CAMSIM_SEED: all simulated data follows it

    // Failing libusb calls: 0 = succeed, else the libusb error code of the
    // failure. Both transports give the caller what libusb on Linux returns
    // for it (hostresults.h): a kernel-driver query fails as "other"
    // whatever the knob says, a reset knob of "no device" reads "not found".
    int initError = 0;                  // libusb_init
    int resetDeviceError = 0;           // libusb_reset_device
    int kernelQueryError = 0;           // libusb_kernel_driver_active
    int setConfigError = 0;             // libusb_set_configuration
    int claimError = 0;                 // libusb_claim_interface
    int maxPacketInError = 0;           // libusb_get_max_packet_size(0x81)
    int maxPacketOutError = 0;          // libusb_get_max_packet_size(0x01)
    int releaseError = 0;               // libusb_release_interface
    int allocFailAt = 0;                // k-th libusb_alloc_transfer returns null (1-based)

    // Transfer faults, counted from the last reset(); 0 = never.
    int submitFailAt = 0;               // k-th libusb_submit_transfer fails ...
    int submitError = -1;               // ... with this code (LIBUSB_ERROR_IO)
    int eventsFailAt = 0;               // k-th libusb_handle_events* call fails ...
    int eventsError = -1;               // ... with this code
    bool eventsKeepFailing = false;     // and so does every later call
    int eventsInterruptedAt = 0;        // from the k-th libusb_handle_events* call on ...
    int eventsInterruptedCalls = 1;     // ... this many calls return LIBUSB_ERROR_INTERRUPTED
                                        // at once, handling nothing, as when a signal
                                        // arrives during the poll (the simulator's
                                        // libusb layer only)
    int cancelDelayMs = 0;              // a cancelled transfer comes back this long after
                                        // the one cancelled before it (or after its own
                                        // cancellation), so a pool comes back one by one
                                        // (the simulator's libusb layer only)
    bool stallIn = false;               // IN transfers complete STALL until board reset
    bool stallOut = false;              // OUT transfers complete STALL until board reset
    bool lostDevice = false;            // the open works, then transfers NO_DEVICE and
                                        // control LIBUSB_ERROR_NO_DEVICE (both transports)
    int64_t lostDeviceAfterBytes = -1;  // the device goes once this many bulk bytes (IN
                                        // handed out and OUT taken, since reset) have
                                        // moved: the transfer under way ends NO_DEVICE
                                        // with the bytes it moved, and lostDevice is set
                                        // (-1: never)
    int64_t outAcceptBytes = -1;        // OUT stops accepting after this many bytes;
                                        // the transfer under way times out short
    int64_t inTimeoutAfterBytes = -1;   // after this many IN bytes, IN transfers
                                        // wait for their timeout instead of
                                        // completing short
    int surplusInBytes = 0;             // extra bytes appended to every answer ...
    int64_t surplusAt = 0;              // ... or, when not 0, only to the answer counted
                                        // this (Board::answersQueued after it)
    int64_t lateAnswerAt = 0;           // the answer counted this (Board::answersQueued
                                        // after it; 0 = none) reaches the IN endpoint
                                        // only lateAnswerMs after it was queued: an
                                        // answer that comes after its timeout. The board
                                        // keeps answering in order: the answers queued
                                        // after it wait behind it and come with it, with
                                        // no delay of their own
    int lateAnswerMs = 0;
    bool flashStaysBusy = false;        // SPI flash status never leaves WIP
    int flashEraseBusyReads = 3;        // status reads an erase keeps the flash busy for
    bool flashEraseFails = false;       // every chip erase ends with the erase error
                                        // bit (0x20) set and erases nothing
    int64_t flashProgramFailsAt = 0;    // the page program counted this (1-based, since
                                        // reset; 0 = none) and all after it end with the
                                        // program error bit (0x40) set and program nothing
    int64_t flashCorruptAt = -1;        // from this flash address (-1: none) ...
    int flashCorruptBytes = 1;          // ... this many bytes read back with bit 0
                                        // inverted, on every read: a flash that
                                        // holds other data than was written
    bool zeroLatency = true;            // answers are there at once (benchmarks)

    // Board content
    uint32_t firmwareTimestamp = 0x26120100; // CAMSIM_TIMESTAMP, answer of target 15

    // Simulator
    SimClock::Mode clockMode = SimClock::Virtual; // CAMSIM_CLOCK=wall|virtual
    int transferLatencyMs = 1;          // CAMSIM_LATENCY_MS: without zeroLatency, no
                                        // transfer completes sooner after submission
    bool trace = true;                  // record the trace (the shared library only
                                        // records with CAMSIM_TRACE=FILE)
    int loopbackTarget = -1;            // CAMSIM_LOOPBACK_TARGET: a target (0..255)
                                        // whose blocks are answered with their own
                                        // value words; -1 = none
    bool uniformLight = false;          // CAMSIM_UNIFORM_LIGHT=1: the TDC engine sees
                                        // light uncorrelated with its period, so its
                                        // histograms show the uneven bin widths
                                        // (code-density data) instead of a laser peak

    // Control requests and the FX3 boot loader
    int controlFailAt = 0;              // k-th control request since the last reset()
                                        // fails (1-based; 0 = never) ...
    int controlError = -9;              // ... with this code (LIBUSB_ERROR_PIPE)
    int bootFlashBusyReads = 0;         // after each boot-flash sector erase this many
                                        // status reads (request 0xC5) answer busy
};

// A unit answers the word blocks of one FPGA target. It gets every complete
// block addressed to it (header first) and appends its answer to the IN queue
// through Board::answerWords. Blocks it does not know are ignored.
class Board;
class Unit {
public:
    virtual ~Unit() = default;
    virtual void onBlock(const std::vector<uint32_t>& block, Board& board) = 0;
    virtual void onBoardReset(Board&) {}
};

class Board {
public:
    explicit Board(const SimConfig& config = SimConfig());

    SimConfig& config() { return cfg; }
    const SimConfig& config() const { return cfg; }
    SimClock& clock() { return clk; }
    Trace& trace() { return tr; }
    std::mt19937& rng() { return random; }

    // Control endpoint. data holds wLength bytes (OUT) or receives up to
    // wLength bytes (IN, bit 7 of bmRequestType). Returns the bytes moved or a
    // negative libusb error code (errorcodes.h). Every request is traced
    // (unless SimConfig::trace is off).
    // Vendor requests: OUT 4 on wIndex 0xFFFE holds the FPGA in reset while
    // wValue is not 0 (bulk OUT bytes are then dropped); OUT 5 resets the
    // board; IN 19 answers 12 status bytes (words: 1 = configured, | 2 while
    // held; IN bytes waiting; OUT bytes of an unfinished block); IN 20 moves
    // no data. The boot loader's requests are listed below. Any other OUT
    // request is accepted (returns wLength), any other IN request stalls
    // (ErrorPipe), as a device does with requests it does not know. With
    // lostDevice every request fails with ErrorNoDevice, and the request
    // counted controlFailAt fails with controlError.
    int control(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                uint16_t wIndex, uint8_t* data, uint16_t wLength);

    // Bulk OUT: bytes in any chunking; complete blocks are traced and
    // dispatched. Returns how many bytes were accepted (outAcceptBytes).
    size_t writeOut(const uint8_t* data, size_t n);

    // Bulk IN: the answer bytes waiting to be read.
    size_t inAvailable() const;
    // Answers queued by the units since the board was built (lateAnswerAt).
    int64_t answersQueued() const { return answers; }
    // When a held-back late answer reaches the endpoint (board clock, ms);
    // -1 when none waits.
    int64_t lateAnswerDueMs() const;
    size_t readIn(uint8_t* dst, size_t max);
    // IN bytes handed out by readIn since the board was built (inTimeoutAfterBytes).
    int64_t inDelivered() const { return inRead; }
    // Bulk bytes that may still move before the device goes
    // (lostDeviceAfterBytes); -1 without that knob.
    int64_t bytesBeforeDeviceLost() const;
    // OUT bytes accepted by writeOut since the board was built (outAcceptBytes).
    int64_t outAcceptedBytes() const { return outAccepted; }
    // Vendor request 4 with wValue 1 holds the FPGA in reset, wValue 0 lets go.
    bool heldInReset() const { return held; }

    // For units: queue answer words (little-endian) or bytes.
    void answerWords(const std::vector<uint32_t>& words);
    void answerBytes(const std::vector<uint8_t>& bytes);

    // Install the unit of a target (0..255); replaces what was there.
    void setUnit(uint8_t target, std::unique_ptr<Unit> unit);
    Unit* unit(uint8_t target) const;

    // Board reset (vendor request 5): partial OUT block dropped, IN queue
    // cleared, stalls lifted, units told.
    void resetBoard();

    // Bytes of the OUT stream that do not yet form a complete block.
    size_t pendingOutBytes() const { return outPartial.size(); }

    // The FX3 boot loader (board_bootloader.cpp): OUT 0xA0 writes up to 2048
    // bytes to RAM at wIndex << 16 | wValue, or without data starts the
    // program there; OUT 0xC2 programs up to 2048 bytes of the boot flash
    // from page wIndex on (bits only go from 1 to 0, as in NOR flash); OUT
    // 0xC4 with wValue 1 erases sector wIndex to 0xFF; IN 0xC5 answers one
    // status byte, 0 when ready. A request beyond these limits stalls.
    static constexpr size_t bootFlashSize = size_t(1) << 20;   // bytes
    static constexpr size_t bootSectorSize = 65536;            // bytes
    static constexpr size_t bootPageSize = 256;                // bytes
    static constexpr uint16_t bootMaxRequestBytes = 2048;
    // n bytes of RAM from address on; bytes never written read 0.
    std::vector<uint8_t> ramBytes(uint32_t address, size_t n) const;
    // The little-endian word at address.
    uint32_t ramWord(uint32_t address) const;
    // The entry address of the last start request, none before the first.
    std::optional<uint32_t> bootEntry() const { return entry; }
    // The whole boot flash, bootFlashSize bytes.
    const std::vector<uint8_t>& bootFlash() const { return flash; }

private:
    void deliverBlock(std::vector<uint32_t> block);
    // Counts an answer and, at lateAnswerAt, starts holding the queue back.
    void holdIfLate();
    // The surplus bytes that follow the answer just counted.
    size_t surplusBytes() const;
    int vendorOut(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength);
    int vendorIn(uint8_t bRequest, uint8_t* data, uint16_t wLength);
    static bool isBootLoaderRequest(bool in, uint8_t bRequest);
    int bootLoader(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                   uint16_t wLength);

    SimConfig cfg;
    SimClock clk;
    Trace tr;
    std::mt19937 random;
    std::vector<std::unique_ptr<Unit>> units;   // indexed by target
    std::vector<uint8_t> outPartial;            // bytes of the block being received
    std::vector<uint8_t> inQueue;               // bytes before inHead are read
    size_t inHead = 0;
    int64_t inRead = 0;
    int64_t answers = 0;
    size_t lateFrom = 0;        // queue index where the late answer starts ...
    int64_t lateUntilMs = -1;   // ... held until then (-1: nothing held)
    int64_t outAccepted = 0;
    bool held = false;
    int controlRequests = 0;                    // since the board was built (controlFailAt)
    // Boot loader state: RAM in 4 KiB pages, made on first write.
    std::map<uint32_t, std::vector<uint8_t>> ramPages;
    std::optional<uint32_t> entry;
    std::vector<uint8_t> flash = std::vector<uint8_t>(bootFlashSize, 0xFF);
    int flashBusyLeft = 0;                      // status reads still answering busy
};

// The one board the libusb layer talks to. reset() builds a fresh board with
// the standard units for config.program (Auto becomes Tessiva) and zeroes
// every fault counter (stats.h). The board object stays the same one, so a
// reference taken before a reset stays valid. Transfers in flight across a
// reset carry on against the fresh board.
Board& board();
void reset(const SimConfig& config = SimConfig());

}  // namespace sim
