// Target numbers of FPGA word blocks: bits 24-31 of a block's header word.
//
// An unscoped enumeration, so that FpgaTarget::Clock passes straight to the
// link's uint8_t target arguments; kept in a namespace of its own so that
// short names like Clock or Timestamp do not land in the global namespace.
#pragma once

#include <cstdint>

namespace fpga {

enum FpgaTarget : uint8_t {
    Clock = 3,          // clock and trigger unit
    Tdc = 4,            // TDC engine: configuration, memory read-out, correction program
    Intensity = 5,      // intensity counters (Tessiva), counting windows (Tessiva2)
    IntensityAux = 6,   // second, 8-channel counter unit (Tessiva only)
    SpiFlash = 13,      // SPI flash bridge (Quorrel only)
    Timestamp = 15,     // firmware timestamp
};

}  // namespace fpga

using fpga::FpgaTarget;
