// Trace of everything the host sent to the simulated board, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct TraceEntry {
    enum Kind { Control, Block } kind = Control;
    // Control request
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
    std::vector<uint8_t> data;       // OUT data of a control request
    // Word block: target and the whole block, header first
    uint8_t target = 0;
    std::vector<uint32_t> words;
};

class Trace {
public:
    void add(TraceEntry entry) { list.push_back(std::move(entry)); }
    void clear() { list.clear(); }
    const std::vector<TraceEntry>& entries() const { return list; }

    // The word blocks in order, optionally only those of one target.
    std::vector<std::vector<uint32_t>> blocks() const;
    std::vector<std::vector<uint32_t>> blocks(uint8_t target) const;
    // The value words of all blocks of a target, headers left out, in order.
    std::vector<uint32_t> values(uint8_t target) const;
    // The control requests in order.
    std::vector<TraceEntry> controls() const;

    // One line per entry ("CTRL 40 04 0001 fffe 0" / "BLOCK 3: 03000001 20000001"),
    // the format CAMSIM_TRACE=FILE writes for program-run tests. Control:
    // bmRequestType, bRequest, wValue, wIndex in hex, wLength in decimal, then
    // for OUT data ": " and the bytes in hex. Block: the target in decimal and
    // every word, header first, as eight hex digits.
    std::string text() const;

private:
    std::vector<TraceEntry> list;
};

}  // namespace sim
