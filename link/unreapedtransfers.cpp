// The bounded wait for cancelled transfers, and the transfers it could not
// reap.
#include "unreapedtransfers.h"

#include <algorithm>

namespace usblink {

namespace {

// Rounds of event handling that wait at most reapWaitMs each; the wait ends
// after reapRounds rounds in a row that handed nothing back.
constexpr int reapWaitMs = 100;
constexpr int reapRounds = 20;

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
    // A round that hands something back counts anew: a pool whose
    // transfers come back one by one, each within its time, is waited for
    // to the last (a pool holds at most 32 of them, which bounds the wait).
    int idleRounds = 0;
    while (outstanding() != 0 && idleRounds < reapRounds) {
        const int64_t before = outstanding();
        timeval wait{0, reapWaitMs * 1000};
        libusb_handle_events_timeout_completed(nullptr, &wait, nullptr);
        idleRounds = outstanding() < before ? 0 : idleRounds + 1;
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
