// The knobs of the shared libusb-1.0.so.0 that scripts/simulate puts under a
// program, read once at the first libusb_init from the environment. Every
// SimConfig field has one variable:
//
//   CAMSIM_DEVICE=0|1                 the FX3 is attached (1)
//   CAMSIM_IN_MAX_PACKET=N            bulk IN packet size: 8, 16, 32, 64, 512 (default), 1024
//   CAMSIM_OUT_MAX_PACKET=N           bulk OUT packet size, same values
//   CAMSIM_KERNEL_DRIVER=0|1          a kernel driver is bound to the interfaces
//   CAMSIM_KERNEL_DRIVER_UNSUPPORTED=0|1  the driver query is not supported
//   CAMSIM_PROGRAM=auto|tessiva|tessiva2|quorrel  the firmware the board runs;
//                                     auto (default) follows the executable's name
//   CAMSIM_SEED=N                     seed of all simulated data (1)
//   CAMSIM_INIT_ERROR=CODE            libusb_init fails with CODE
//   CAMSIM_RESET_DEVICE_ERROR=CODE    libusb_reset_device fails
//   CAMSIM_KERNEL_QUERY_ERROR=CODE    libusb_kernel_driver_active fails
//   CAMSIM_SET_CONFIG_ERROR=CODE      libusb_set_configuration fails
//   CAMSIM_CLAIM_ERROR=CODE           libusb_claim_interface fails
//   CAMSIM_MAX_PACKET_IN_ERROR=CODE   libusb_get_max_packet_size(0x81) fails
//   CAMSIM_MAX_PACKET_OUT_ERROR=CODE  libusb_get_max_packet_size(0x01) fails
//   CAMSIM_RELEASE_ERROR=CODE         libusb_release_interface fails
//   CAMSIM_ALLOC_FAIL_AT=K            the K-th libusb_alloc_transfer returns null
//   CAMSIM_SUBMIT_FAIL_AT=K           the K-th libusb_submit_transfer fails ...
//   CAMSIM_SUBMIT_ERROR=CODE          ... with CODE (LIBUSB_ERROR_IO)
//   CAMSIM_EVENTS_FAIL_AT=K           the K-th libusb_handle_events* call fails ...
//   CAMSIM_EVENTS_ERROR=CODE          ... with CODE (LIBUSB_ERROR_IO)
//   CAMSIM_EVENTS_KEEP_FAILING=0|1    ... and so does every later call
//   CAMSIM_EVENTS_INTERRUPTED_AT=K    from the K-th libusb_handle_events* call on ...
//   CAMSIM_EVENTS_INTERRUPTED_CALLS=N ... N calls return LIBUSB_ERROR_INTERRUPTED (1)
//   CAMSIM_CANCEL_DELAY_MS=N          each cancelled transfer comes back N ms after the
//                                     one cancelled before it (0)
//   CAMSIM_STALL_IN=0|1               IN transfers stall until a board reset
//   CAMSIM_STALL_OUT=0|1              OUT transfers stall until a board reset
//   CAMSIM_LOST_DEVICE=0|1            the device opens, then every transfer and control
//                                     request finds it gone (LIBUSB_ERROR_NO_DEVICE)
//   CAMSIM_LOST_DEVICE_AFTER_BYTES=N  the device goes once N bulk bytes have moved, in
//                                     the middle of a transfer (-1: never)
//   CAMSIM_OUT_ACCEPT_BYTES=N         the board takes N OUT bytes, then no more (-1: all)
//   CAMSIM_IN_TIMEOUT_AFTER_BYTES=N   after N IN bytes, IN transfers time out (-1: never)
//   CAMSIM_SURPLUS_IN_BYTES=N         N extra bytes after every answer ...
//   CAMSIM_SURPLUS_AT=K               ... or only after the K-th answer (0: every one)
//   CAMSIM_LATE_ANSWER_AT=K           the K-th answer of the board reaches the endpoint
//   CAMSIM_LATE_ANSWER_MS=N           ... N ms after it was queued; the answers after
//                                     it wait behind it, with no delay of their own
//   CAMSIM_FLASH_BUSY=0|1             the SPI flash status never leaves busy
//   CAMSIM_FLASH_ERASE_BUSY_READS=N   an erase keeps the flash busy for N status reads (3)
//   CAMSIM_FLASH_ERASE_FAILS=0|1      every chip erase fails: erase error bit, nothing erased
//   CAMSIM_FLASH_PROGRAM_FAILS_AT=K   the K-th page program and those after it fail:
//                                     program error bit, nothing programmed
//   CAMSIM_FLASH_CORRUPT_AT=A         flash bytes from address A read back wrong (-1: none) ...
//   CAMSIM_FLASH_CORRUPT_BYTES=N      ... N of them (1)
//   CAMSIM_ZERO_LATENCY=0|1           answers are there at once (1)
//   CAMSIM_LATENCY_MS=N               otherwise each transfer takes N ms (1)
//   CAMSIM_TIMESTAMP=N                the firmware timestamp (0x26120100)
//   CAMSIM_CLOCK=wall|virtual         timeouts take real time (wall, default) or none
//   CAMSIM_LOOPBACK_TARGET=N          blocks to target N are answered with their words
//   CAMSIM_UNIFORM_LIGHT=0|1          the TDC engine sees uniform light, not the laser
//   CAMSIM_CONTROL_FAIL_AT=K          the K-th control request fails ...
//   CAMSIM_CONTROL_ERROR=CODE         ... with CODE (LIBUSB_ERROR_PIPE)
//   CAMSIM_BOOT_FLASH_BUSY_READS=N    the FX3 boot flash reads busy N times after an erase
//   CAMSIM_TRACE=FILE                 every libusb_exit (and the process end) writes
//                                     the trace of all requests and blocks to FILE
//
// Numbers are decimal or 0x hexadecimal; K counts from 1, 0 means never.
// CODE is a libusb name (LIBUSB_ERROR_BUSY) or its number (-6); 0 succeeds.
// A CAMSIM_ name not listed here, or a value that does not parse, makes
// libusb_init print one line naming it and fail with LIBUSB_ERROR_INVALID_PARAM,
// so a mistyped knob never goes unnoticed.
#include "simenv.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "errorcodes.h"

extern char** environ;

namespace sim {

namespace {

const char kPrefix[] = "CAMSIM_";

bool parseInteger(const std::string& text, int64_t min, int64_t max, int64_t& out)
{
    if (text.empty())
        return false;
    const char* s = text.c_str();
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    if (!*s)
        return false;
    uint64_t value = 0;
    for (; *s; ++s) {
        int digit;
        if (*s >= '0' && *s <= '9')
            digit = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f')
            digit = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F')
            digit = *s - 'A' + 10;
        else
            return false;
        if (value > (UINT64_MAX - digit) / base)
            return false;
        value = value * base + digit;
    }
    if (value > uint64_t(INT64_MAX))
        return false;
    const int64_t v = negative ? -int64_t(value) : int64_t(value);
    if (v < min || v > max)
        return false;
    out = v;
    return true;
}

template <typename T>
bool parseNumber(const std::string& text, int64_t min, int64_t max, T& field)
{
    int64_t v;
    if (!parseInteger(text, min, max, v))
        return false;
    field = static_cast<T>(v);
    return true;
}

bool parseFlag(const std::string& text, bool& field)
{
    if (text != "0" && text != "1")
        return false;
    field = text == "1";
    return true;
}

bool parseCode(const std::string& text, int& field)
{
    if (errorCodeFromName(text.c_str(), field))
        return true;
    return parseNumber(text, -99, 0, field);
}

bool parsePacketSize(const std::string& text, int& field)
{
    int size;
    if (!parseNumber(text, 8, 1024, size))
        return false;
    for (int allowed : {8, 16, 32, 64, 512, 1024}) {
        if (size == allowed) {
            field = size;
            return true;
        }
    }
    return false;
}

bool parseProgram(const std::string& text, Program& field)
{
    static const std::pair<const char*, Program> names[] = {
        {"auto", Program::Auto}, {"tessiva", Program::Tessiva},
        {"tessiva2", Program::Tessiva2}, {"quorrel", Program::Quorrel}};
    for (const auto& n : names) {
        if (text == n.first) {
            field = n.second;
            return true;
        }
    }
    return false;
}

bool parseClock(const std::string& text, SimClock::Mode& field)
{
    if (text == "wall")
        field = SimClock::Wall;
    else if (text == "virtual")
        field = SimClock::Virtual;
    else
        return false;
    return true;
}

using Apply = bool (*)(SimEnvironment&, const std::string&);

struct Knob {
    const char* name;
    Apply apply;
};

// One row per variable; the list at the top of the file documents them.
const Knob kKnobs[] = {
    {"CAMSIM_DEVICE", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.devicePresent); }},
    {"CAMSIM_IN_MAX_PACKET", [](SimEnvironment& e, const std::string& v) { return parsePacketSize(v, e.config.inMaxPacket); }},
    {"CAMSIM_OUT_MAX_PACKET", [](SimEnvironment& e, const std::string& v) { return parsePacketSize(v, e.config.outMaxPacket); }},
    {"CAMSIM_KERNEL_DRIVER", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.kernelDriverActive); }},
    {"CAMSIM_KERNEL_DRIVER_UNSUPPORTED", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.kernelDriverNotSupported); }},
    {"CAMSIM_PROGRAM", [](SimEnvironment& e, const std::string& v) { return parseProgram(v, e.config.program); }},
    {"CAMSIM_SEED", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, UINT32_MAX, e.config.seed); }},
    {"CAMSIM_INIT_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.initError); }},
    {"CAMSIM_RESET_DEVICE_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.resetDeviceError); }},
    {"CAMSIM_KERNEL_QUERY_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.kernelQueryError); }},
    {"CAMSIM_SET_CONFIG_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.setConfigError); }},
    {"CAMSIM_CLAIM_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.claimError); }},
    {"CAMSIM_MAX_PACKET_IN_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.maxPacketInError); }},
    {"CAMSIM_MAX_PACKET_OUT_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.maxPacketOutError); }},
    {"CAMSIM_RELEASE_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.releaseError); }},
    {"CAMSIM_ALLOC_FAIL_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT_MAX, e.config.allocFailAt); }},
    {"CAMSIM_SUBMIT_FAIL_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT_MAX, e.config.submitFailAt); }},
    {"CAMSIM_SUBMIT_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.submitError); }},
    {"CAMSIM_EVENTS_FAIL_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT_MAX, e.config.eventsFailAt); }},
    {"CAMSIM_EVENTS_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.eventsError); }},
    {"CAMSIM_EVENTS_KEEP_FAILING", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.eventsKeepFailing); }},
    {"CAMSIM_EVENTS_INTERRUPTED_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT_MAX, e.config.eventsInterruptedAt); }},
    {"CAMSIM_EVENTS_INTERRUPTED_CALLS", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT_MAX, e.config.eventsInterruptedCalls); }},
    {"CAMSIM_CANCEL_DELAY_MS", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, 60000, e.config.cancelDelayMs); }},
    {"CAMSIM_STALL_IN", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.stallIn); }},
    {"CAMSIM_STALL_OUT", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.stallOut); }},
    {"CAMSIM_LOST_DEVICE", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.lostDevice); }},
    {"CAMSIM_LOST_DEVICE_AFTER_BYTES", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, -1, INT64_MAX, e.config.lostDeviceAfterBytes); }},
    {"CAMSIM_OUT_ACCEPT_BYTES", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, -1, INT64_MAX, e.config.outAcceptBytes); }},
    {"CAMSIM_IN_TIMEOUT_AFTER_BYTES", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, -1, INT64_MAX, e.config.inTimeoutAfterBytes); }},
    {"CAMSIM_LATE_ANSWER_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT64_MAX, e.config.lateAnswerAt); }},
    {"CAMSIM_LATE_ANSWER_MS", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, 1 << 30, e.config.lateAnswerMs); }},
    {"CAMSIM_SURPLUS_IN_BYTES", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, 1 << 20, e.config.surplusInBytes); }},
    {"CAMSIM_SURPLUS_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT64_MAX, e.config.surplusAt); }},
    {"CAMSIM_FLASH_BUSY", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.flashStaysBusy); }},
    {"CAMSIM_FLASH_ERASE_BUSY_READS", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 1, INT_MAX, e.config.flashEraseBusyReads); }},
    {"CAMSIM_FLASH_ERASE_FAILS", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.flashEraseFails); }},
    {"CAMSIM_FLASH_PROGRAM_FAILS_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT64_MAX, e.config.flashProgramFailsAt); }},
    {"CAMSIM_FLASH_CORRUPT_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, -1, 16777215, e.config.flashCorruptAt); }},
    {"CAMSIM_FLASH_CORRUPT_BYTES", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, 16777216, e.config.flashCorruptBytes); }},
    {"CAMSIM_ZERO_LATENCY", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.zeroLatency); }},
    {"CAMSIM_LATENCY_MS", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, 60000, e.config.transferLatencyMs); }},
    {"CAMSIM_TIMESTAMP", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, UINT32_MAX, e.config.firmwareTimestamp); }},
    {"CAMSIM_CLOCK", [](SimEnvironment& e, const std::string& v) { return parseClock(v, e.config.clockMode); }},
    {"CAMSIM_LOOPBACK_TARGET", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, -1, 255, e.config.loopbackTarget); }},
    {"CAMSIM_UNIFORM_LIGHT", [](SimEnvironment& e, const std::string& v) { return parseFlag(v, e.config.uniformLight); }},
    {"CAMSIM_CONTROL_FAIL_AT", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT_MAX, e.config.controlFailAt); }},
    {"CAMSIM_CONTROL_ERROR", [](SimEnvironment& e, const std::string& v) { return parseCode(v, e.config.controlError); }},
    {"CAMSIM_BOOT_FLASH_BUSY_READS", [](SimEnvironment& e, const std::string& v) { return parseNumber(v, 0, INT_MAX, e.config.bootFlashBusyReads); }},
    {"CAMSIM_TRACE", [](SimEnvironment& e, const std::string& v) { e.traceFile = v; return !v.empty(); }},
};

std::vector<Setting> processSettings()
{
    std::vector<Setting> out;
    for (char** p = environ; p && *p; ++p) {
        const char* eq = std::strchr(*p, '=');
        if (eq && std::strncmp(*p, kPrefix, sizeof kPrefix - 1) == 0)
            out.emplace_back(std::string(*p, static_cast<size_t>(eq - *p)), std::string(eq + 1));
    }
    return out;
}

std::string executablePath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Never destroyed, so the trace can still be written while the process ends.
std::string& traceFilePath()
{
    static std::string* path = new std::string;
    return *path;
}

}  // namespace

bool parseSimSettings(const std::vector<Setting>& settings, SimEnvironment& env, std::string& error)
{
    for (const Setting& s : settings) {
        if (s.first.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
            continue;
        const Knob* knob = nullptr;
        for (const Knob& k : kKnobs)
            if (s.first == k.name)
                knob = &k;
        if (!knob) {
            error = "camsim: unknown setting " + s.first;
            return false;
        }
        if (!knob->apply(env, s.second)) {
            error = "camsim: bad value for " + s.first + ": \"" + s.second + "\"";
            return false;
        }
    }
    return true;
}

Program programFromExecutable(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "Tessiva")
        return Program::Tessiva;
    if (name == "Tessiva2")
        return Program::Tessiva2;
    if (name == "Quorrel")
        return Program::Quorrel;
    return Program::Auto;
}

int configureFromEnvironment()
{
    static bool configured = false;
    if (configured)
        return 0;
    SimEnvironment env;
    env.config.clockMode = SimClock::Wall;
    std::string error;
    if (!parseSimSettings(processSettings(), env, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return ErrorInvalidParam;
    }
    if (env.config.program == Program::Auto)
        env.config.program = programFromExecutable(executablePath());
    // Only a run that asked for the trace pays for keeping it.
    env.config.trace = !env.traceFile.empty();
    traceFilePath() = env.traceFile;
    reset(env.config);
    configured = true;
    return 0;
}

void writeTraceFile()
{
    const std::string& path = traceFilePath();
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << board().trace().text();
    out.flush();
    if (!out)
        std::fprintf(stderr, "camsim: cannot write the trace to %s\n", path.c_str());
}

#ifdef CAMSIM_SHARED
namespace {
// A program that ends without a last libusb_exit still leaves its trace;
// one that never initialised libusb leaves an empty one, so that a test can
// tell "nothing was sent" from "no trace was written".
struct TraceAtExit {
    ~TraceAtExit()
    {
        const char* asked = std::getenv("CAMSIM_TRACE");
        if (traceFilePath().empty() && asked && *asked) {
            std::ofstream out(asked, std::ios::binary | std::ios::trunc);
            return;
        }
        writeTraceFile();
    }
} traceAtExit;
}  // namespace
#endif

}  // namespace sim
