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

}  // namespace usblink
