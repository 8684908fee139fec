// A device opened on the simulated board, and transfers that record how
// they completed, for the tests of the libusb layer.
#pragma once

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <vector>

#include "board.h"
#include "stats.h"
#include "wordbytes.h"

namespace simtest {

// The loopback target the tests read back through.
constexpr uint8_t kLoopback = 0x70;

struct Completion {
    libusb_transfer* transfer;
    int status;
    int actual;
};

using ::bytesOf;

// A block to the loopback target whose n value words are 1, 2, ... n.
inline std::vector<uint8_t> loopbackBlock(uint32_t n)
{
    std::vector<uint32_t> words{(uint32_t(kLoopback) << 24) | n};
    for (uint32_t i = 1; i <= n; ++i)
        words.push_back(i);
    return bytesOf(words);
}

class SimDevice : public ::testing::Test {
protected:
    void SetUp() override { open(sim::SimConfig()); }

    void TearDown() override
    {
        // Closing cancels what is in flight, the last exit drops it, so the
        // transfers are out of flight when they are freed.
        if (handle)
            libusb_close(handle);
        libusb_exit(nullptr);
        for (libusb_transfer* t : owned)
            libusb_free_transfer(t);
    }

    // Starts again on a board with this configuration.
    void open(sim::SimConfig config)
    {
        if (handle) {
            libusb_close(handle);
            libusb_exit(nullptr);
        }
        config.loopbackTarget = kLoopback;
        sim::reset(config);
        ASSERT_EQ(libusb_init(nullptr), 0);
        handle = libusb_open_device_with_vid_pid(nullptr, 0x04B4, 0x00F1);
        ASSERT_NE(handle, nullptr);
    }

    libusb_transfer* bulk(unsigned char endpoint, uint8_t* buffer, int length, unsigned timeoutMs)
    {
        libusb_transfer* t = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(t, handle, endpoint, buffer, length, record, this, timeoutMs);
        owned.push_back(t);
        return t;
    }

    // Submits an OUT transfer of these bytes (kept alive by the fixture).
    libusb_transfer* submitOut(const std::vector<uint8_t>& bytes, unsigned timeoutMs = 2000)
    {
        outData.push_back(bytes);
        libusb_transfer* t = bulk(0x01, outData.back().data(), int(bytes.size()), timeoutMs);
        EXPECT_EQ(libusb_submit_transfer(t), 0);
        return t;
    }

    libusb_transfer* submitIn(std::vector<uint8_t>& buffer, unsigned timeoutMs = 2000)
    {
        libusb_transfer* t = bulk(0x81, buffer.data(), int(buffer.size()), timeoutMs);
        EXPECT_EQ(libusb_submit_transfer(t), 0);
        return t;
    }

    // Handles events until everything submitted has completed.
    void drain()
    {
        for (int i = 0; i < 1000 && inFlight() > 0; ++i)
            ASSERT_EQ(libusb_handle_events_completed(nullptr, nullptr), 0);
        ASSERT_EQ(inFlight(), 0);
    }

    static int inFlight() { return sim::stats().inFlightIn + sim::stats().inFlightOut; }
    int64_t now() { return sim::board().clock().nowMs(); }

    static void LIBUSB_CALL record(libusb_transfer* t)
    {
        auto* self = static_cast<SimDevice*>(t->user_data);
        self->done.push_back({t, t->status, t->actual_length});
        if (self->onComplete)
            self->onComplete(t);
    }

    libusb_device_handle* handle = nullptr;
    std::vector<libusb_transfer*> owned;
    std::vector<std::vector<uint8_t>> outData;
    std::vector<Completion> done;
    void (*onComplete)(libusb_transfer*) = nullptr;
};

}  // namespace simtest
