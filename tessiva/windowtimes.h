// Times that more than one part of Tessiva's window uses.
#pragma once

#include <cstdint>

// The status poll (clock status and intensity counters), restarted after
// every preview frame that does not go on into the next.
constexpr int statusIntervalMs = 500;
// The wait for the one wait-cycle word that follows a preview frame or an
// acquisition.
constexpr uint32_t waitCycleTimeoutMs = 500;
