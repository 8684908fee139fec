// Quorrel's host-side cost: Intel HEX read and write of a 16 MiB image, and
// a whole-flash write, read and verify on the zero-latency simulated board.
// One line per figure.
#include <chrono>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <vector>

#include "board.h"
#include "flashblocks.h"
#include "flashlink.h"
#include "intelhex.h"
#include "linkconstants.h"
#include "usblink.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main()
{
    constexpr size_t kFlash = 16777216;
    std::vector<uint8_t> image(kFlash);
    uint32_t x = 12345;
    for (uint8_t& b : image) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    image.back() = 0x00;   // every byte is significant

    auto t = std::chrono::steady_clock::now();
    const std::string text = intelhex::writeIntelHex(image);
    std::printf("intel hex write 16 MiB: %.3f s (%zu characters)\n", secondsSince(t), text.size());

    std::vector<uint8_t> back;
    t = std::chrono::steady_clock::now();
    const bool ok = intelhex::readIntelHex(text, back).ok() && back == image;
    std::printf("intel hex read 16 MiB: %.3f s (%s)\n", secondsSince(t), ok ? "round trip ok" : "MISMATCH");

    sim::SimConfig config;
    config.program = sim::Program::Quorrel;
    config.trace = false;
    config.zeroLatency = true;
    sim::reset(config);
    UsbLink link(usblink::cameraVendorId, usblink::cameraProductId);
    std::ostringstream messages;

    // The write polls the status as the program does, pause included; the
    // same write without the pause shows what the pause costs (the
    // simulated chip is busy for a count of status reads, not for a time).
    // Writing the image twice leaves the flash holding it (bits only clear).
    const auto timedWrite = [&](const char* name, const flash::PollClock& clock) {
        const auto start = std::chrono::steady_clock::now();
        LinkOperation step(link);
        const flash::PageResult written = flash::writePages(
            step, messages, image, 0, 256, {}, flash::kPageBusyFloorMs, clock);
        const double seconds = secondsSince(start);
        std::printf("whole-flash write (65536 pages), %s: %.3f s (%s)\n", name, seconds,
                    written.ok() ? "ok" : "FAILED");
        return seconds;
    };
    const double withoutPause = timedWrite("polls without pause", {flash::steadyMs, [] {}});
    const double asShipped = timedWrite("polls as the program", flash::systemPollClock());
    std::printf("whole-flash write, program's poll against no pause: %.2f times\n",
                asShipped / withoutPause);

    std::vector<uint8_t> readback(kFlash);
    t = std::chrono::steady_clock::now();
    LinkOperation readStep(link);
    const bool read = flash::readPages(readStep, readback, 0, 256, {}) == flash::Outcome::Done;
    std::printf("whole-flash read (65536 pages): %.3f s (%s)\n", secondsSince(t), read ? "ok" : "FAILED");

    t = std::chrono::steady_clock::now();
    size_t differences = 0;
    for (size_t i = 0; i < kFlash; ++i)
        differences += readback[i] != image[i];
    std::printf("whole-flash verify in memory: %.3f s (%zu differences)\n", secondsSince(t), differences);
    return 0;
}
