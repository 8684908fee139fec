// The board's data path: bulk OUT bytes parsed into FPGA word blocks and
// handed to the units, bulk IN answers queued as bytes.
#include "board.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr size_t kTargets = 256;
// Surplus IN bytes carry this value, so a reader that hands them out as
// data is easy to spot.
constexpr uint8_t kSurplusByte = 0xEE;

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

Board::Board(const SimConfig& config)
    : cfg(config), random(config.seed), units(kTargets)
{
    clk.setMode(config.clockMode);
}

size_t Board::writeOut(const uint8_t* data, size_t n)
{
    size_t accept = n;
    if (cfg.outAcceptBytes >= 0) {
        const int64_t room = std::max<int64_t>(0, cfg.outAcceptBytes - outAccepted);
        accept = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(n)));
    }
    outAccepted += static_cast<int64_t>(accept);
    // An FPGA held in reset takes the bytes off the bus and forgets them.
    if (held || accept == 0)
        return accept;

    outPartial.insert(outPartial.end(), data, data + accept);
    size_t pos = 0;
    while (outPartial.size() - pos >= 4) {
        const uint32_t header = readLe32(&outPartial[pos]);
        const size_t words = 1 + (header & 0xFFFFFF);
        if (outPartial.size() - pos < words * 4)
            break;
        std::vector<uint32_t> block(words);
        for (size_t i = 0; i < words; ++i)
            block[i] = readLe32(&outPartial[pos + 4 * i]);
        pos += words * 4;
        deliverBlock(std::move(block));
    }
    outPartial.erase(outPartial.begin(), outPartial.begin() + static_cast<std::ptrdiff_t>(pos));
    return accept;
}

void Board::deliverBlock(std::vector<uint32_t> block)
{
    const uint8_t target = static_cast<uint8_t>(block[0] >> 24);
    if (cfg.trace) {
        TraceEntry e;
        e.kind = TraceEntry::Block;
        e.target = target;
        e.words = block;
        tr.add(std::move(e));
    }
    // A block no unit answers is taken silently, as the board does.
    if (Unit* u = units[target].get())
        u->onBlock(block, *this);
}

size_t Board::readIn(uint8_t* dst, size_t max)
{
    const size_t n = std::min(max, inAvailable());
    if (n > 0)
        std::memcpy(dst, inQueue.data() + inHead, n);
    inHead += n;
    inRead += static_cast<int64_t>(n);
    // Drop what was read once it outweighs what waits, so long reads stay
    // linear without the queue growing for ever.
    if (inHead == inQueue.size()) {
        inQueue.clear();
        lateFrom -= std::min(lateFrom, inHead);
        inHead = 0;
    } else if (inHead > 65536 && inHead > inQueue.size() / 2) {
        inQueue.erase(inQueue.begin(), inQueue.begin() + static_cast<std::ptrdiff_t>(inHead));
        lateFrom -= std::min(lateFrom, inHead);
        inHead = 0;
    }
    return n;
}

size_t Board::inAvailable() const
{
    const size_t queued = inQueue.size() - inHead;
    if (lateAnswerDueMs() < 0)
        return queued;
    return std::min(queued, lateFrom > inHead ? lateFrom - inHead : size_t(0));
}

int64_t Board::lateAnswerDueMs() const
{
    return lateUntilMs >= 0 && clk.nowMs() < lateUntilMs ? lateUntilMs : -1;
}

void Board::holdIfLate()
{
    // The late answer and every answer after it wait: the board sends in
    // order.
    if (++answers != cfg.lateAnswerAt)
        return;
    lateFrom = inQueue.size();
    lateUntilMs = clk.nowMs() + cfg.lateAnswerMs;
}

size_t Board::surplusBytes() const
{
    if (cfg.surplusAt != 0 && answers != cfg.surplusAt)
        return 0;
    return static_cast<size_t>(std::max(0, cfg.surplusInBytes));
}

int64_t Board::bytesBeforeDeviceLost() const
{
    if (cfg.lostDeviceAfterBytes < 0)
        return -1;
    return std::max<int64_t>(0, cfg.lostDeviceAfterBytes - inRead - outAccepted);
}

void Board::answerWords(const std::vector<uint32_t>& words)
{
    holdIfLate();
    // Grow geometrically: reserving the exact size would copy the whole
    // queue again for every answer of a long run.
    const size_t needed = inQueue.size() + words.size() * 4 + surplusBytes();
    if (needed > inQueue.capacity())
        inQueue.reserve(std::max(needed, inQueue.capacity() * 2));
    for (uint32_t w : words) {
        inQueue.push_back(static_cast<uint8_t>(w));
        inQueue.push_back(static_cast<uint8_t>(w >> 8));
        inQueue.push_back(static_cast<uint8_t>(w >> 16));
        inQueue.push_back(static_cast<uint8_t>(w >> 24));
    }
    inQueue.insert(inQueue.end(), surplusBytes(), kSurplusByte);
}

void Board::answerBytes(const std::vector<uint8_t>& bytes)
{
    holdIfLate();
    inQueue.insert(inQueue.end(), bytes.begin(), bytes.end());
    inQueue.insert(inQueue.end(), surplusBytes(), kSurplusByte);
}

void Board::setUnit(uint8_t target, std::unique_ptr<Unit> unit)
{
    units[target] = std::move(unit);
}

Unit* Board::unit(uint8_t target) const
{
    return units[target].get();
}

void Board::resetBoard()
{
    outPartial.clear();
    inQueue.clear();
    inHead = 0;
    lateUntilMs = -1;
    cfg.stallIn = false;
    cfg.stallOut = false;
    for (auto& u : units)
        if (u)
            u->onBoardReset(*this);
}

}  // namespace sim
