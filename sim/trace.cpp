/*
 * Answers queries over the recorded entries and renders them as text. Every query walks the entry
 * list front to back, so its result keeps recording order, and each returns a new vector built
 * from copies of the matching entries. The text form writes exactly one newline-terminated line
 * per entry, control or block.
 */
#include "trace.h"

#include <cstdio>

namespace sim {

std::vector<std::vector<uint32_t>> Trace::blocks() const
{
    std::vector<std::vector<uint32_t>> out;
    for (const TraceEntry& e : list)
        if (e.kind == TraceEntry::Block)
            out.push_back(e.words);
    return out;
}

std::vector<std::vector<uint32_t>> Trace::blocks(uint8_t target) const
{
    std::vector<std::vector<uint32_t>> out;
    for (const TraceEntry& e : list)
        if (e.kind == TraceEntry::Block && e.target == target)
            out.push_back(e.words);
    return out;
}

// The emptiness check keeps begin() + 1 inside the vector; a block with just its header passes the
// check but adds no values.
std::vector<uint32_t> Trace::values(uint8_t target) const
{
    std::vector<uint32_t> out;
    for (const TraceEntry& e : list)
        if (e.kind == TraceEntry::Block && e.target == target && !e.words.empty())
            out.insert(out.end(), e.words.begin() + 1, e.words.end());
    return out;
}

// Whole entries are returned, including their data bytes, so callers can check any field of each
// request.
std::vector<TraceEntry> Trace::controls() const
{
    std::vector<TraceEntry> out;
    for (const TraceEntry& e : list)
        if (e.kind == TraceEntry::Control)
            out.push_back(e);
    return out;
}

std::string Trace::text() const
{
    std::string out;
    // The longest control line, "CTRL ff ff ffff ffff 65535", is 26 characters, so 64 bytes holds
    // it; data bytes and words go through the buffer one at a time.
    char buf[64];
    for (const TraceEntry& e : list) {
        if (e.kind == TraceEntry::Control) {
            std::snprintf(buf, sizeof buf, "CTRL %02x %02x %04x %04x %u", e.bmRequestType,
                          e.bRequest, e.wValue, e.wIndex, static_cast<unsigned>(e.wLength));
            out += buf;
            // The colon depends only on the data vector, not on wLength, so an entry with wLength
            // 2 and no data prints a line ending in "2".
            if (!e.data.empty()) {
                out += ':';
                for (uint8_t b : e.data) {
                    std::snprintf(buf, sizeof buf, " %02x", b);
                    out += buf;
                }
            }
        } else {
            // Any entry that is not Control is rendered as a block.
            std::snprintf(buf, sizeof buf, "BLOCK %u:", static_cast<unsigned>(e.target));
            out += buf;
            for (uint32_t w : e.words) {
                std::snprintf(buf, sizeof buf, " %08x", static_cast<unsigned>(w));
                out += buf;
            }
        }
        out += '\n';
    }
    return out;
}

}  // namespace sim
