// The flash transactions on the USB link: one block out, its answer in.
// These run the long page loops of writing and reading the flash, so that
// tests and benchmarks drive them without a window; the window adds the
// console messages and the progress display around them.
//
// Messages (one line each) go to the stream the caller passes, which is the
// console in the program.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "usblink.h"

namespace flash {

// Progress of a page loop, called each time another kProgressBytes have
// been transferred, before the next page: done bytes of total. Runs in the
// caller's thread, between two pages.
using Progress = std::function<void(uint64_t done, uint64_t total)>;
constexpr uint64_t kProgressBytes = 102400;

// How long a busy flash is polled before the operation counts as failed.
// The chip's worst cases are milliseconds for a page and minutes for the
// whole chip; a flash that stays busy far beyond them will never finish.
constexpr int64_t kPageBusyLimitMs = 500;
constexpr int64_t kEraseBusyLimitMs = 600000;

// Sends one block; true when every word went out.
bool sendBlock(UsbLink& link, const std::vector<uint32_t>& block);

// Status read. True when the answer word came; otherwise status is 0 and
// "Error receiving data" is written to out.
bool readStatus(UsbLink& link, std::ostream& out, uint8_t& status);

// One read transaction of n bytes (a multiple of 4, at most 4095) at address
// into dst; true when all n bytes arrived.
bool readTransaction(UsbLink& link, uint32_t address, uint32_t n, uint8_t* dst);

// How a page, or a run of pages, ended.
struct PageResult {
    bool ok = false;
    uint8_t status = 0;   // the last status read
};

// Write enable and page program of m bytes (1..page size) at address, then
// status polls until the flash is ready. Fails when the block did not go
// out, a status read got no answer, a failure bit is set, or the flash is
// still busy after busyLimitMs: a page that cannot be confirmed is not
// reported as written.
PageResult programPage(UsbLink& link, std::ostream& out, uint32_t address, const uint8_t* data,
                       uint32_t m, int64_t busyLimitMs = kPageBusyLimitMs);

// Programs image at flash address offset page by page: full pages first,
// then the remaining bytes as one shorter page. Stops at the first failed
// page. The caller checks size and alignment.
PageResult writePages(UsbLink& link, std::ostream& out, const std::vector<uint8_t>& image,
                      uint32_t offset, uint32_t pageSize, const Progress& progress,
                      int64_t busyLimitMs = kPageBusyLimitMs);

// Reads dst.size() bytes (a multiple of pageSize) from address 0 into dst,
// one page per transaction. False at the first short answer; dst keeps what
// was read so far.
bool readPages(UsbLink& link, std::vector<uint8_t>& dst, uint32_t pageSize,
               const Progress& progress);

// Milliseconds of a steady clock, for the busy limits and the erase dots.
int64_t steadyMs();

}  // namespace flash
