// A test target that the camera does not have: every block sent to it is
// answered with its own value words, header left out. It lets a test or a
// benchmark read back what it wrote through a board that knows nothing else
// (SimConfig::loopbackTarget, CAMSIM_LOOPBACK_TARGET).
#pragma once

#include "board.h"

namespace sim {

class LoopbackUnit : public Unit {
public:
    void onBlock(const std::vector<uint32_t>& block, Board& board) override;
};

}  // namespace sim
