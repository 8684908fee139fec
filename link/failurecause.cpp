#include "failurecause.h"

std::string failureCause(const UsbLink& link)
{
    if (link.deviceMissing())
        return "the device is missing";
    if (!link.isOk())
        return "the link is blocked";
    return "the answers were out of step";
}
