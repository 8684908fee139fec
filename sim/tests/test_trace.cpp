// The trace and its text, which program-run tests read from a file.
#include <gtest/gtest.h>

#include "trace.h"

using sim::Trace;
using sim::TraceEntry;

namespace {

Trace sample()
{
    Trace t;
    TraceEntry reset;
    reset.bmRequestType = 0x40;
    reset.bRequest = 4;
    reset.wValue = 1;
    reset.wIndex = 0xFFFE;
    t.add(reset);
    TraceEntry clock;
    clock.kind = TraceEntry::Block;
    clock.target = 3;
    clock.words = {0x03000001, 0x20000001};
    t.add(clock);
    TraceEntry ram;
    ram.bmRequestType = 0x40;
    ram.bRequest = 0xA0;
    ram.wIndex = 0x4000;
    ram.wLength = 2;
    ram.data = {0x0A, 0xFF};
    t.add(ram);
    TraceEntry tdc;
    tdc.kind = TraceEntry::Block;
    tdc.target = 4;
    tdc.words = {0x04000002, 0x10000000, 7};
    t.add(tdc);
    TraceEntry clock2;
    clock2.kind = TraceEntry::Block;
    clock2.target = 3;
    clock2.words = {0x03000000};
    t.add(clock2);
    return t;
}

}  // namespace

TEST(TraceText, OneLinePerEntry)
{
    // Each control line shows wValue and wIndex as four hex digits ("fffe") and wLength in decimal
    // with no colon when data is empty; each block word is padded to eight hex digits, so 7 prints
    // as 00000007.
    EXPECT_EQ(sample().text(),
              "CTRL 40 04 0001 fffe 0\n"
              "BLOCK 3: 03000001 20000001\n"
              "CTRL 40 a0 0000 4000 2: 0a ff\n"
              "BLOCK 4: 04000002 10000000 00000007\n"
              "BLOCK 3: 03000000\n");
}

TEST(TraceQueries, BlocksValuesAndControlsInOrder)
{
    const Trace t = sample();
    EXPECT_EQ(t.blocks().size(), 3u);
    // Filtering by target keeps the recording order, so both target-3 blocks come back in the
    // order they were added, with target 4's block skipped between them.
    EXPECT_EQ(t.blocks(3), (std::vector<std::vector<uint32_t>>{{0x03000001, 0x20000001}, {0x03000000}}));
    // Each block's first word is dropped, so target 4's {0x04000002, 0x10000000, 7} gives
    // {0x10000000, 7}.
    EXPECT_EQ(t.values(4), (std::vector<uint32_t>{0x10000000, 7}));
    // The second target-3 block holds only its header, so it adds nothing to the values.
    EXPECT_EQ(t.values(3), (std::vector<uint32_t>{0x20000001}));
    // No block was recorded for target 13, so the result is empty rather than an error.
    EXPECT_TRUE(t.values(13).empty());
    const auto controls = t.controls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].bRequest, 4);
    EXPECT_EQ(controls[1].bRequest, 0xA0);
}
