// Correction model: the identity correction, the code-density calibration and
// the bin codes derived from it.
#include "tdccorrection.h"

#include "tdcmessage.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

constexpr std::uint32_t identityBins = 140;        // raw bins per 2.5 ns period
constexpr double periodPs = 2500.0;
constexpr std::size_t tdcCount = 64;
constexpr std::size_t pixelCount = 256;

// Integer part of v * 255.999 in binary, padded with "0" to 8 digits.
std::string fractionField(double v)
{
    const auto value = static_cast<std::int32_t>(v * 255.999);
    std::string digits;
    for (auto rest = static_cast<std::uint32_t>(std::max<std::int32_t>(value, 0)); rest != 0;
         rest >>= 1)
        digits.insert(digits.begin(), (rest & 1) ? '1' : '0');
    if (digits.size() < 8)
        digits.insert(0, 8 - digits.size(), '0');
    return digits;
}

// Gives every per-bin vector except counts `bins` zero elements.
void sizeBins(TdcChannel &ch, std::size_t bins)
{
    ch.position.assign(bins, 0.0);
    ch.size.assign(bins, 0.0);
    ch.firstBin.assign(bins, 0);
    ch.commitCount.assign(bins, 0);
    ch.factors.assign(bins, std::vector<TdcFactor>(1));
    ch.code.assign(bins, std::string());
}

// a += b, false when the sum leaves 64 bits.
bool addChecked(std::uint64_t &a, std::uint64_t b)
{
    if (b > std::numeric_limits<std::uint64_t>::max() - a)
        return false;
    a += b;
    return true;
}

// Folds the density into n channels of m input bins: counts and total of
// every channel. False when any sum leaves 64 bits. A wrapped total could
// be far smaller than one of its bins, and such a bin, wider than the whole
// histogram, would hold on the order of 10^18 output boundaries for the walk
// to cut. Exact sums keep every count at most its total, so no bin is wider
// than the segment.
bool foldDensity(const std::vector<std::uint64_t> &density, std::uint32_t rawLength,
                 std::uint32_t m, bool perPixel, std::vector<TdcChannel> &channels)
{
    const std::size_t pixelsPerChannel = perPixel ? 1 : pixelCount / tdcCount;
    const std::size_t channelStride = perPixel ? pixelCount : tdcCount;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        TdcChannel &ch = channels[c];
        ch.total = 0;
        ch.counts.assign(m, 0);
        for (std::size_t k = 0; k < m; ++k) {
            std::uint64_t sum = 0;
            for (std::size_t w = k; w < rawLength; w += m) {
                for (std::size_t i = 0; i < pixelsPerChannel; ++i) {
                    if (!addChecked(sum, density[(c + i * channelStride) * rawLength + w]))
                        return false;
                }
            }
            ch.counts[k] = sum;
            if (!addChecked(ch.total, sum))
                return false;
        }
    }
    return true;
}

}  // namespace

TdcCorrection::TdcCorrection()
{
    reset();
    segmentCount = 0;
}

void TdcCorrection::reset()
{
    segmentCount = 1;
    inBinsPerSegment = identityBins;
    outBinsPerSegment = identityBins;
    perPixel = false;
    largestBinSize = 0.0;

    channels.assign(tdcCount, TdcChannel());
    const double nominalBin = periodPs / identityBins;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        TdcChannel &ch = channels[c];
        ch.outputBinCount = identityBins;
        sizeBins(ch, identityBins);
        for (std::uint32_t j = 0; j < identityBins; ++j) {
            ch.position[j] = j * nominalBin;
            ch.size[j] = nominalBin;
            ch.firstBin[j] = j;
            ch.commitCount[j] = 1;
            ch.factors[j][0] = TdcFactor{1.0, 0.0, 0.0};
            binCode(c, j);
        }
    }
    generateProgram();
}

TdcCorrection::ComputeResult TdcCorrection::compute(const std::vector<std::uint64_t> &density,
                                                    std::uint32_t rawLength,
                                                    std::uint32_t segments, std::uint32_t outBins,
                                                    bool pixelChannels)
{
    // 64-bit product: in 32 bits a large raw length would wrap and let a
    // short histogram through to reads past its end.
    if (std::size_t(rawLength) * pixelCount > density.size())
        return ComputeResult::TooShort;
    // No output bins would leave every channel without commits; the result
    // is no correction at all, so it is refused before anything changes.
    if (outBins == 0) {
        tdcMessage("Error: too few commits");
        return ComputeResult::NoOutputBins;
    }

    // No segments cannot fold anything; it is treated like no input bins.
    const std::uint32_t m = segments == 0 ? 0 : rawLength / segments;
    const std::size_t n = pixelChannels ? pixelCount : tdcCount;
    std::vector<TdcChannel> folded;
    if (m != 0) {
        folded.assign(n, TdcChannel());
        if (!foldDensity(density, rawLength, m, pixelChannels, folded)) {
            tdcMessage("Error: density sums exceed 64 bits");
            return ComputeResult::SumsOverflow;
        }
    }

    perPixel = pixelChannels;
    segmentCount = segments;
    inBinsPerSegment = m;
    outBinsPerSegment = outBins;
    if (m == 0) {
        reset();
        return ComputeResult::Calibrated;
    }
    const double segmentPs = double(rawLength) * periodPs / 140.0 / segments;
    const double outputPs = segmentPs / outBins;

    channels = std::move(folded);
    largestBinSize = 0.0;

    for (std::size_t c = 0; c < n; ++c) {
        TdcChannel &ch = channels[c];
        if (ch.total == 0) {
            reset();
            return ComputeResult::Calibrated;
        }

        ch.outputBinCount = 0;
        sizeBins(ch, m);

        // Walk the bins along the segment, cutting them at every output
        // boundary. A bin that ends exactly on a boundary leaves it to the next
        // bin of non-zero size, so a bin of size 0 never divides by its size.
        double start = 0.0;
        double boundary = outputPs;
        std::uint64_t commitsSoFar = 0;
        for (std::size_t k = 0; k < m; ++k) {
            const double binPs = double(ch.counts[k]) / double(ch.total) * segmentPs;
            largestBinSize = std::max(binPs, largestBinSize);
            const double end = start + binPs;
            ch.position[k] = start;
            ch.size[k] = binPs;
            ch.firstBin[k] = static_cast<std::uint32_t>(commitsSoFar);
            TdcFactor &f = ch.factors[k][0];
            std::uint64_t commits = 0;
            double rest = 1.0;
            while (end > boundary) {
                ++commits;
                const double part = (boundary - start) / binPs;
                rest = rest - part;
                if (commits == 1)
                    f.x = part;
                else
                    f.y = part;
                start = boundary;
                boundary = (double(commitsSoFar + commits) + 1.0) * outputPs;
            }
            ch.commitCount[k] = static_cast<std::uint32_t>(commits);
            ch.outputBinCount += static_cast<std::uint32_t>(commits);
            commitsSoFar += commits;
            f.z = rest;
            binCode(c, k);
            start = end;
        }

        // Compared as signed numbers, so that "K - 1" can never wrap.
        const auto t = static_cast<long long>(ch.outputBinCount);
        const auto wanted = static_cast<long long>(outBins);
        if (t > wanted) {
            tdcMessage("Error: too many commits");
        } else if (t < wanted - 1) {
            tdcMessage("Error: too few commits");
        } else if (t == wanted) {
            // Rounding let the segment's end boundary fall inside the last
            // bins; take that commit back (bin 0 is never taken).
            for (std::size_t k = m - 1; k >= 1; --k) {
                if (ch.commitCount[k] != 0) {
                    --ch.commitCount[k];
                    TdcFactor &f = ch.factors[k][0];
                    f.z = f.z + f.y;
                    f.y = 0.0;
                    binCode(c, k);
                    break;
                }
            }
        }

        // The segment's end always closes the last output bin.
        const std::size_t last = m - 1;
        TdcFactor &f = ch.factors[last][0];
        if (ch.commitCount[last] != 0) {
            f.y = f.y + f.z;
            f.z = 0.0;
        } else {
            f.z = 0.0;
            f.x = 1.0;
        }
        ++ch.commitCount[last];
        binCode(c, last);
        ch.outputBinCount = outBins;
    }
    return ComputeResult::Calibrated;
}

std::uint32_t TdcCorrection::rawLength() const
{
    return inBinsPerSegment * segmentCount;
}

std::uint32_t TdcCorrection::segments() const
{
    return segmentCount;
}

std::uint32_t TdcCorrection::outLength() const
{
    return outBinsPerSegment * segmentCount;
}

TdcChannel &TdcCorrection::channel(std::uint32_t index)
{
    return channels[index % channels.size()];
}

const TdcChannel &TdcCorrection::channel(std::uint32_t index) const
{
    return channels[index % channels.size()];
}

void TdcCorrection::binCode(std::size_t channelIndex, std::size_t bin)
{
    TdcChannel &ch = channels[channelIndex];
    const std::uint32_t commits = ch.commitCount[bin];
    const TdcFactor &f = ch.factors[bin][0];
    switch (commits) {
    case 0:
        ch.code[bin] = "001";
        break;
    case 1:
        ch.code[bin] = fractionField(f.z) + "000";
        break;
    case 2:
        ch.code[bin] = fractionField(f.x) + fractionField(f.z) + "010";
        break;
    case 3:
        ch.code[bin] = fractionField(f.x) + fractionField(f.z) + "100";
        break;
    case 4:
        ch.code[bin] = fractionField(f.x) + fractionField(f.z) + "110";
        break;
    default:
        // The code stays as it was; an empty one makes the program fail.
        tdcMessage("Error: bin too large (" + std::to_string(channelIndex) + ", "
                   + std::to_string(bin) + ")");
        break;
    }
}
