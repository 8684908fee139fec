// One run of the TDC engine (target 4) within an operation: its block, the
// words it sends back and the wait-cycle word that follows them. The
// preview frame, the memory read-back and the acquisition all read their
// answers this one way, so none of them can read the wait-cycle word
// differently, or outside its operation.
#pragma once

#include <cstdint>
#include <vector>

class LinkOperation;

namespace enginerun {

// The wait for a block to go out (per transfer).
constexpr uint32_t blockTimeoutMs = 2000;

struct EngineAnswer {
    bool blockSent = false;     // the board took the whole block
    int64_t received = 0;       // data words that arrived
    bool waitWordRead = false;  // the wait-cycle word arrived
    uint32_t waitWord = 0;      // valid when waitWordRead
};

// Sends block, reads words data words into dst (at least words x 4 bytes)
// within dataTimeoutMs per transfer, then the one wait-cycle word within
// waitCycleTimeoutMs. A short read writes "Error: Only <received> words
// received, instead of <words>" and a missing wait-cycle word "Error: Could
// not read wait cycles." to standard error. Nothing read is data until the
// operation has finished in step.
EngineAnswer runEngine(LinkOperation &op, const std::vector<uint32_t> &block, uint64_t words,
                       void *dst, uint32_t dataTimeoutMs);

}  // namespace enginerun
