// Time and memory of Tessiva's two long data runs on a zero-latency
// simulated board, without a window: a TDC data acquisition of 64 cycles
// of full 131072-word frames (read back, saved as binary and as text) and
// an intensity run of 65535 cycles (read, stripped, saved both ways). One
// line per figure.
//
// The board's time to make up its answer is shown apart from the host's:
// the simulator builds the whole answer when the block arrives.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef __unix__
#include <sys/resource.h>
#endif

#include "acquisitionfile.h"
#include "acquisitionrun.h"
#include "board.h"
#include "countermath.h"
#include "linkconstants.h"
#include "usblink.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t fullFrameWords = 131072;
constexpr uint32_t acqCycles = 64;
constexpr uint32_t intCycles = 65535;
constexpr uint32_t windowLength = 5000;   // 50 us counting windows

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory of the process so far, in MiB (0 where unknown).
double peakMiB()
{
#ifdef __unix__
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return double(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
#endif
    return 0.0;
}

void line(const char *name, double value, const char *unit)
{
    std::printf("%-34s %12.3f %s\n", name, value, unit);
}

// Seconds to write words to a file in the given form; the file's size in
// MiB goes to sizeMiB.
double saveSeconds(const QString &fileName, const std::vector<uint32_t> &words, bool binary,
                   bool histogramMode, double &sizeMiB)
{
    const Clock::time_point start = Clock::now();
    QFile file(fileName);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (!binary)
        mode |= QIODevice::Text;
    if (!file.open(mode) || !writeAcquisitionFile(file, words, binary, histogramMode))
        std::fprintf(stderr, "could not write %s\n", qPrintable(fileName));
    file.close();
    const double seconds = secondsSince(start);
    sizeMiB = double(QFile(fileName).size()) / (1024.0 * 1024.0);
    QFile::remove(fileName);
    return seconds;
}

void acquisitionRun(UsbLink &link, const QString &dir)
{
    // The engine: histograms of 512 words, all 256 pixels, multiplexer
    // switching (engine word 0x5: bit 24 clear), 100 MHz clock.
    const uint32_t config[] = {0x04000003, 0x5000FF81, 0xB0000000 | (fullFrameWords / 256 - 1),
                               0x60000000 | 99999};
    link.writeWords(4, config, 2000);

    const uint64_t words = acquisition::runWordCount(acqCycles, fullFrameWords, true);
    const double before = peakMiB();
    std::vector<uint32_t> acquired;
    acquisition::zeroFill(acquired, words);
    const std::vector<uint32_t> block = acquisition::runBlock(uint32_t(words), acqCycles, true);

    Clock::time_point start = Clock::now();
    link.writeWords(int64_t(block.size()), block.data(), 2000);
    const double generate = secondsSince(start);
    start = Clock::now();
    const int64_t received = link.readWords(int64_t(words), acquired.data(), 20000);
    uint32_t waitCycles = 0;
    link.readWords(1, &waitCycles, 500);
    const double read = secondsSince(start);
    if (received != int64_t(words))
        std::fprintf(stderr, "acquisition: %lld of %llu words\n", (long long)received,
                     (unsigned long long)words);

    line("acq_64_cycles_board_answer", generate, "s");
    line("acq_64_cycles_read", read, "s");
    line("acq_64_cycles_read_rate", double(4 * words) / 1e6 / read, "MB/s");
    double size = 0;
    line("acq_64_cycles_save_binary", saveSeconds(dir + "/acq.dat", acquired, true, true, size),
         "s");
    line("acq_64_cycles_binary_file", size, "MiB");
    line("acq_64_cycles_save_text", saveSeconds(dir + "/acq.txt", acquired, false, true, size),
         "s");
    line("acq_64_cycles_text_file", size, "MiB");
    line("acq_64_cycles_buffer", double(4 * words) / (1024.0 * 1024.0), "MiB");
    line("acq_64_cycles_peak_rss_growth", peakMiB() - before, "MiB");
}

void intensityRun(UsbLink &link, const QString &dir)
{
    const uint32_t config[] = {0x05000002, 0x30000006, 0x60000000 | (windowLength - 2)};
    link.writeWords(3, config, 2000);

    const uint64_t expected = counters::runAnswerWords(intCycles);
    const double before = peakMiB();
    std::vector<uint32_t> words;
    acquisition::zeroFill(words, expected);
    const std::vector<uint32_t> block = counters::runBlock(intCycles);

    Clock::time_point start = Clock::now();
    link.writeWords(int64_t(block.size()), block.data(), 2000);
    const double generate = secondsSince(start);
    start = Clock::now();
    const int64_t received = link.readWords(int64_t(expected), words.data(), 20000);
    const double read = secondsSince(start);
    start = Clock::now();
    const size_t kept = counters::stripRun(words, intCycles, uint64_t(received));
    const double strip = secondsSince(start);
    if (kept != intCycles)
        std::fprintf(stderr, "intensity run: %zu of %u cycles\n", kept, intCycles);

    line("int_65535_cycles_board_answer", generate, "s");
    line("int_65535_cycles_read", read, "s");
    line("int_65535_cycles_strip", strip, "s");
    double size = 0;
    line("int_65535_cycles_save_binary", saveSeconds(dir + "/int.dat", words, true, false, size),
         "s");
    line("int_65535_cycles_binary_file", size, "MiB");
    line("int_65535_cycles_save_text", saveSeconds(dir + "/int.txt", words, false, false, size),
         "s");
    line("int_65535_cycles_text_file", size, "MiB");
    line("int_65535_cycles_buffer", double(4 * expected) / (1024.0 * 1024.0), "MiB");
    line("int_65535_cycles_peak_rss_growth", peakMiB() - before, "MiB");
}

}  // namespace

int main()
{
    sim::SimConfig config;
    config.trace = false;
    sim::reset(config);
    UsbLink link(usblink::cameraVendorId, usblink::cameraProductId);
    if (!link.isOk()) {
        std::fprintf(stderr, "the simulated board did not open\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    acquisitionRun(link, dir.path());
    intensityRun(link, dir.path());
    return 0;
}
