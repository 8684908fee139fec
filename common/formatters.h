// Display texts of times, frequencies and sizes, as the labels of the
// windows show them. A value of floating type is written in fixed notation
// with 3 decimals, an integer in decimal; a scaled value (t / 1000) is of
// floating type.
#pragma once

#include <cstdint>

#include <QString>

// t in nanoseconds: "%1 ns" below 1000, "%1 us" with t / 1000 below
// 1000000, otherwise "%1 ms" with t / 1000000.
QString formatTime(double ns);
QString formatTime(uint64_t ns);

// f in hertz: "%1 Hz" below 1000, "%1 kHz" with f / 1000 below 1000000,
// otherwise "%1 MHz" with f / 1000000.
QString formatFrequency(double hz);

// A measured trigger frequency in kHz, as the trigger-frequency labels show
// it: "%1 kHz" below 1000 kHz, else "%1 MHz" with 1 decimal.
QString triggerFrequencyText(uint32_t kHz);

// n bytes: "%1 B" below 1024, "%1 kB" with n / 1024 up to 1048575,
// otherwise "%1 MB" with n / 1048576. (Tessiva2's run size has 2 decimals
// and is its own text.)
QString formatSize(uint64_t bytes);

// A value of floating type as the displays write it: fixed, 3 decimals.
QString fixed3(double value);
