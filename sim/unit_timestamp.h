// Target 15: the firmware timestamp. The register write of value 0 is
// answered with 4 bytes, the little-endian word SimConfig::firmwareTimestamp
// (a build date in hexadecimal digits, 0x26120100 by default).
#pragma once

#include <cstdint>
#include <vector>

#include "board.h"

namespace sim {

class TimestampUnit : public Unit {
public:
    void onBlock(const std::vector<uint32_t>& block, Board& board) override;
};

}  // namespace sim
