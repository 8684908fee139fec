// Fixed facts of the FX3 device and of the link's transfer pool.
#pragma once

#include <cstdint>

namespace usblink {

// The USB ids the camera's FX3 bridge enumerates with, which every program
// and bench opens.
constexpr uint16_t cameraVendorId = 0x04B4;
constexpr uint16_t cameraProductId = 0x00F1;

constexpr int poolSize = 32;             // transfers kept in flight at most
constexpr int bufferBytes = 8192;        // bytes of one transfer and of one pool buffer
constexpr unsigned char outEndpoint = 0x01;
constexpr unsigned char inEndpoint = 0x81;
constexpr uint32_t controlTimeoutMs = 2000;

// The in-step proof (usblink_instep.cpp). Its bound: the longest timeout of
// the reads whose answers may still come, plus this margin (ms).
constexpr uint32_t inStepMarginMs = 2000;
// Once the known answer came, the proof looks this long (ms) for a next
// packet: the answer seen may be a late duplicate of an earlier proof's,
// with this proof's own answer right behind it (the board answers in order).
constexpr uint32_t lateDuplicateLookMs = 250;
// An answer that filled its last transfer to the end gave no sign of its
// end: the operation looks this long (ms) for a packet behind it. The
// board sends surplus right behind an answer, so it is there at once.
constexpr uint32_t surplusLookMs = 5;
// Bytes the proof reads through at most before it gives up: a board that
// keeps sending cannot be shown in step.
constexpr int64_t inStepByteLimit = int64_t(8) * 131072 * 4;

}  // namespace usblink
