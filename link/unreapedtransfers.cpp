// The bounded wait for cancelled transfers, and the transfers it could not
// reap.
#include "unreapedtransfers.h"

#include <algorithm>
#include <chrono>

namespace usblink {

namespace {

// Rounds of event handling that wait at most reapRoundMs each, within
// reapBudgetMs in all for one wait.
constexpr int64_t reapRoundMs = 10;
constexpr int64_t reapBudgetMs = 2000;

struct StrandedGroup {
    libusb_device_handle* handle;
    std::vector<libusb_transfer*> transfers;
    std::vector<unsigned char*> buffers;
    int64_t bytesInFlight;
};

// The groups live in a list for the whole process, so their memory stays
// reachable while libusb may still use it.
std::vector<StrandedGroup*>& strandedGroups()
{
    static auto* groups = new std::vector<StrandedGroup*>;
    return *groups;
}

void freeGroup(StrandedGroup* group)
{
    std::vector<StrandedGroup*>& groups = strandedGroups();
    groups.erase(std::remove(groups.begin(), groups.end(), group), groups.end());
    for (libusb_transfer* t : group->transfers)
        libusb_free_transfer(t);
    for (unsigned char* buffer : group->buffers)
        delete[] buffer;
    delete group;
}

// A stranded transfer came back: once all have, the group is freed (libusb
// lets a completion free its own transfer).
void LIBUSB_CALL onStrandedComplete(libusb_transfer* transfer)
{
    auto* group = static_cast<StrandedGroup*>(transfer->user_data);
    group->bytesInFlight -= transfer->length;
    if (group->bytesInFlight <= 0)
        freeGroup(group);
}

}  // namespace

bool reapCancelled(const std::function<int64_t()>& outstanding)
{
    // One budget for the whole wait, however the transfers come back: a
    // pool that came back one by one, each within a round, must not hold
    // the caller (the window's thread) for a round per transfer. Each round
    // is charged the time it asked libusb for, or the time it took when
    // longer: whichever clock libusb's waits follow, the rounds never spend
    // more than the budget. A round that ends early (something came back)
    // is charged in full too; the short rounds keep that cost small next to
    // the budget, for the at most one round per pooled transfer.
    using namespace std::chrono;
    int64_t chargedMs = 0;
    while (outstanding() != 0 && chargedMs < reapBudgetMs) {
        const int64_t roundMs = std::min(reapRoundMs, reapBudgetMs - chargedMs);
        timeval wait{0, long(roundMs * 1000)};
        const auto started = steady_clock::now();
        // Its result does not matter: an interrupted or failed round is
        // followed by the next one, within the budget.
        libusb_handle_events_timeout_completed(nullptr, &wait, nullptr);
        const int64_t tookMs = duration_cast<milliseconds>(steady_clock::now() - started).count();
        chargedMs += std::max(roundMs, tookMs);
    }
    return outstanding() == 0;
}

void strandTransfers(libusb_device_handle* handle, const std::vector<libusb_transfer*>& transfers,
                     const std::vector<unsigned char*>& buffers, int64_t bytesInFlight)
{
    auto* group = new StrandedGroup{handle, transfers, buffers, bytesInFlight};
    for (libusb_transfer* transfer : transfers) {
        transfer->callback = onStrandedComplete;
        transfer->user_data = group;
    }
    strandedGroups().push_back(group);
}

void freeStrandedTransfersOf(libusb_device_handle* handle)
{
    const std::vector<StrandedGroup*> groups = strandedGroups();
    for (StrandedGroup* group : groups)
        if (group->handle == handle)
            freeGroup(group);
}

size_t strandedTransferCount()
{
    size_t count = 0;
    for (const StrandedGroup* group : strandedGroups())
        count += group->transfers.size();
    return count;
}

}  // namespace usblink
