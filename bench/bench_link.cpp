// Bulk throughput of the link on a zero-latency simulated board, against a
// plain memcpy of the same bytes. One line per figure.
//
// Writes go out as consecutive 256 KiB word blocks to a target no unit
// answers; reads collect bytes queued on the board beforehand. What is left
// is the link's own work plus the simulator's copying, so the ratio to memcpy
// shows what the pool and the completions cost.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board.h"
#include "linkconstants.h"
#include "usblink.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t sinkTarget = 9;   // no unit: blocks are taken silently
constexpr size_t blockWords = 65536;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytesPerSecond(size_t bytes, double seconds)
{
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0;
}

// How often to repeat a size so that each figure takes a noticeable time.
int repeatsFor(size_t bytes)
{
    return int(std::max<size_t>(1, (256u << 20) / bytes));
}

double memcpySeconds(size_t bytes, int repeats)
{
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    volatile uint8_t sink = 0;
    std::memcpy(to.data(), from.data(), bytes);   // touch every page first
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repeats; ++i) {
        from[size_t(i) % bytes] = uint8_t(i);
        std::memcpy(to.data(), from.data(), bytes);
        sink = sink + to[size_t(i) % bytes];
    }
    return secondsSince(start);
}

std::vector<uint32_t> sinkBlocks(size_t bytes)
{
    std::vector<uint32_t> words(bytes / 4);
    for (size_t pos = 0; pos < words.size(); pos += blockWords) {
        const size_t n = std::min(blockWords, words.size() - pos);
        words[pos] = uint32_t(sinkTarget) << 24 | uint32_t(n - 1);
        for (size_t i = 1; i < n; ++i)
            words[pos + i] = uint32_t(pos + i);
    }
    return words;
}

double writeSeconds(UsbLink& link, size_t bytes, int repeats)
{
    const std::vector<uint32_t> words = sinkBlocks(bytes);
    const int64_t nWords = int64_t(words.size());
    link.writeWords(nWords, words.data(), 2000);   // warm-up, not timed
    double total = 0;
    for (int i = 0; i < repeats; ++i) {
        const Clock::time_point start = Clock::now();
        const int64_t sent = link.writeWords(nWords, words.data(), 2000);
        total += secondsSince(start);
        if (sent != nWords)
            std::fprintf(stderr, "write moved %lld of %lld words\n", (long long)sent,
                         (long long)nWords);
    }
    return total;
}

double readSeconds(UsbLink& link, size_t bytes, int repeats)
{
    const std::vector<uint8_t> answer(bytes, 0xA5);
    std::vector<uint8_t> dst(bytes);
    const int64_t nWords = int64_t(bytes / 4);
    sim::board().answerBytes(answer);
    link.readWords(nWords, dst.data(), 2000, false);   // warm-up, not timed
    double total = 0;
    for (int i = 0; i < repeats; ++i) {
        sim::board().answerBytes(answer);   // queued outside the timing
        const Clock::time_point start = Clock::now();
        const int64_t got = link.readWords(nWords, dst.data(), 2000, false);
        total += secondsSince(start);
        if (got != nWords)
            std::fprintf(stderr, "read moved %lld of %lld words\n", (long long)got,
                         (long long)nWords);
    }
    return total;
}

void report(const char* what, size_t bytes, int repeats, double seconds, double memcpyTime)
{
    const size_t moved = bytes * size_t(repeats);
    const unsigned mib = unsigned(bytes >> 20);
    std::printf("link %s %u MiB: %.1f MB/s\n", what, mib, megabytesPerSecond(moved, seconds));
    std::printf("link %s %u MiB, fraction of memcpy speed: %.3f\n", what, mib,
                seconds > 0 ? memcpyTime / seconds : 0.0);
}

}  // namespace

int main()
{
    sim::SimConfig config;
    config.zeroLatency = true;
    config.trace = false;             // a trace of every block would dominate
    sim::reset(config);

    UsbLink link(usblink::cameraVendorId, usblink::cameraProductId);
    if (!link.isOk()) {
        std::fprintf(stderr, "the simulated device did not open\n");
        return 1;
    }

    for (size_t bytes : {size_t(1) << 20, size_t(64) << 20}) {
        const int repeats = repeatsFor(bytes);
        const double copy = memcpySeconds(bytes, repeats);
        std::printf("memcpy %u MiB: %.1f MB/s\n", unsigned(bytes >> 20),
                    megabytesPerSecond(bytes * size_t(repeats), copy));
        report("write", bytes, repeats, writeSeconds(link, bytes, repeats), copy);
        report("read", bytes, repeats, readSeconds(link, bytes, repeats), copy);
    }
    return link.isOk() ? 0 : 1;
}
