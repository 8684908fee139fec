// Correction engine timing: calibration and program generation of a
// per-pixel correction (256 channels of 1024 raw bins), and the text save
// and load of the largest per-pixel correction that loads (256 channels of
// 768 raw bins: 196608 input bins in all).
#include "streamcapture.h"
#include "tdccorrection.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t rawLength = 1024;
constexpr std::uint32_t outBins = 1024;
// 256 x 768 input bins are the most a correction file may hold.
constexpr std::uint32_t loadableRawLength = 768;
static_assert(256 * std::size_t(loadableRawLength) == TdcCorrection::maxInputBins,
              "the text figures time the largest correction that loads");

// Runs `work` `rounds` times and prints the mean time per call.
template <typename Work>
void timeIt(const char *what, int rounds, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    std::printf("%-36s %10.3f ms per call\n", what, spent.count() / rounds);
}

}  // namespace

int main()
{
    // Uneven bins, as a real TDC's density histogram shows them.
    std::mt19937_64 rng(1);
    std::vector<std::uint64_t> density(256 * std::size_t(rawLength));
    for (std::uint64_t &d : density)
        d = 5000 + rng() % 10000;

    TdcCorrection correction;
    {
        // The engine reports a per-pixel program over 12288 entries on
        // std::cerr each time; the figures should not drown in it.
        CerrCapture quiet;
        timeIt("compute, 256 x 1024 bins", 20,
               [&] { correction.compute(density, rawLength, 1, outBins, true); });
    }

    // What "Process" does: calibrate, then build the program. 512 records
    // per channel need at least 64 entries each, so a per-pixel program of
    // 1024 bins is always over the limit: the figure is the whole program
    // built and then refused as too large.
    {
        CerrCapture quiet;
        TdcCorrection processed;
        timeIt("compute + generateProgram", 20, [&] {
            processed.compute(density, rawLength, 1, outBins, true);
            processed.generateProgram();
        });
    }

    // A correction of 1024 raw bins per pixel is over the bound a file may
    // hold, and its load would time a refusal: the text figures use the
    // largest one that loads.
    std::vector<std::uint64_t> loadableDensity(256 * std::size_t(loadableRawLength));
    for (std::uint64_t &d : loadableDensity)
        d = 5000 + rng() % 10000;
    TdcCorrection saved;
    {
        CerrCapture quiet;
        saved.compute(loadableDensity, loadableRawLength, 1, loadableRawLength, true);
    }

    std::string text;
    timeIt("save, 256 x 768 bins", 10, [&] {
        std::ostringstream out;
        saved.save(out);
        text = out.str();
    });
    std::printf("%-36s %10zu bytes\n", "saved text", text.size());

    TdcCorrection loaded;
    bool allLoaded = true;
    timeIt("load, 256 x 768 bins", 10, [&] {
        std::istringstream in(text);
        allLoaded = loaded.load(in).ok && allLoaded;
    });
    return allLoaded && loaded.channels.size() == saved.channels.size() ? 0 : 1;
}
