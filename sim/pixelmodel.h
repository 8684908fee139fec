// The light falling on the simulated sensor: a smooth intensity profile
// across the 256 pixels (a broad beam slightly off centre, its position and
// width set by the seed) on a flat dark-count floor. Units that report counts
// per pixel draw their numbers from here, so every program sees the same
// picture for the same seed.
#pragma once

#include <array>
#include <cstdint>
#include <random>

namespace sim {

constexpr int kPixels = 256;

class PixelModel {
public:
    explicit PixelModel(uint32_t seed);

    // Relative light intensity of a pixel, 1 at the beam's centre and never
    // below the floor of the profile (0.05).
    double intensity(int pixel) const { return profile[static_cast<size_t>(pixel)]; }

    // Mean detected events per 10 ns step: light at the peak gives
    // kPeakRate, every pixel adds the dark-count rate kDarkRate.
    double eventsPerStep(int pixel) const { return kPeakRate * intensity(pixel) + kDarkRate; }

    static constexpr double kPeakRate = 0.002;   // 200 k events/s at the peak
    static constexpr double kDarkRate = 0.00005; // 5 k dark counts/s

private:
    std::array<double, kPixels> profile{};
};

// One Poisson-distributed count of the given mean, clamped to 32 bits.
uint32_t poissonCount(double mean, std::mt19937& rng);

}  // namespace sim
