#include "flashlink.h"

#include <chrono>

#include "flashblocks.h"

namespace flash {

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool sendBlock(UsbLink& link, const std::vector<uint32_t>& block)
{
    const int64_t n = int64_t(block.size());
    return link.writeWords(n, block.data(), kTimeoutMs) == n;
}

bool readStatus(UsbLink& link, std::ostream& out, uint8_t& status)
{
    sendBlock(link, statusReadBlock());
    uint32_t word = 0;
    if (link.readWords(1, &word, kTimeoutMs) == 1) {
        status = statusFromAnswer(word);
        return true;
    }
    out << "Error receiving data" << std::endl;
    status = 0;
    return false;
}

bool readTransaction(UsbLink& link, uint32_t address, uint32_t n, uint8_t* dst)
{
    sendBlock(link, readBlock(address, n));
    return link.readBytes(int64_t(n), dst, kTimeoutMs) == int64_t(n);
}

PageResult programPage(UsbLink& link, std::ostream& out, uint32_t address, const uint8_t* data,
                       uint32_t m, int64_t busyLimitMs)
{
    PageResult result;
    // A block that did not go out programmed nothing; the flash's idle
    // status must not make it look written.
    if (!sendBlock(link, programBlock(address, data, m)))
        return result;
    const int64_t start = steadyMs();
    do {
        if (!readStatus(link, out, result.status))
            return result;
    } while (statusBusy(result.status) && steadyMs() - start <= busyLimitMs);
    result.ok = !statusFailed(result.status) && !statusBusy(result.status);
    return result;
}

PageResult writePages(UsbLink& link, std::ostream& out, const std::vector<uint8_t>& image,
                      uint32_t offset, uint32_t pageSize, const Progress& progress,
                      int64_t busyLimitMs)
{
    PageResult result;
    result.ok = true;
    const uint64_t total = image.size();
    uint64_t pos = 0;
    uint64_t countdown = kProgressBytes;
    while (pos + pageSize <= total) {
        if (countdown < pageSize) {
            if (progress)
                progress(pos, total);
            countdown = kProgressBytes;
        }
        countdown -= pageSize;
        result = programPage(link, out, uint32_t(offset + pos), image.data() + pos, pageSize,
                             busyLimitMs);
        if (!result.ok)
            return result;
        pos += pageSize;
    }
    if (pos < total)
        result = programPage(link, out, uint32_t(offset + pos), image.data() + pos,
                             uint32_t(total - pos), busyLimitMs);
    return result;
}

bool readPages(UsbLink& link, std::vector<uint8_t>& dst, uint32_t pageSize,
               const Progress& progress)
{
    const uint64_t total = dst.size();
    uint64_t countdown = kProgressBytes;
    for (uint64_t address = 0; address + pageSize <= total; address += pageSize) {
        if (countdown < pageSize) {
            if (progress)
                progress(address, total);
            countdown = kProgressBytes;
        }
        countdown -= pageSize;
        if (!readTransaction(link, uint32_t(address), pageSize, dst.data() + address))
            return false;
    }
    return true;
}

}  // namespace flash
