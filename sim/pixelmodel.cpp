#include "pixelmodel.h"

#include <cmath>
#include <limits>

namespace sim {

PixelModel::PixelModel(uint32_t seed)
{
    // Centre and width move a little with the seed so that two seeds give
    // visibly different, but equally plausible, pictures.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> shift(-12.0, 12.0);
    std::uniform_real_distribution<double> spread(50.0, 70.0);
    const double centre = 127.5 + shift(rng);
    const double width = spread(rng);
    constexpr double floorLevel = 0.05;
    for (int p = 0; p < kPixels; ++p) {
        const double x = (p - centre) / width;
        profile[static_cast<size_t>(p)] = floorLevel + (1.0 - floorLevel) * std::exp(-0.5 * x * x);
    }
}

uint32_t poissonCount(double mean, std::mt19937& rng)
{
    if (!(mean > 0.0))
        return 0;
    std::poisson_distribution<uint64_t> draw(mean);
    const uint64_t n = draw(rng);
    constexpr uint64_t top = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(n > top ? top : n);
}

}  // namespace sim
