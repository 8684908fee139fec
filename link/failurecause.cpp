#include "failurecause.h"

std::string failureCause(const UsbLink& link)
{
    if (link.deviceMissing())
        return "the device is missing";
    if (!link.isOk())
        return "the link is blocked";
    return "the answers were out of step";
}

std::string linkLossLine(bool deviceMissing, const std::string& device)
{
    if (deviceMissing)
        return "The " + device + " is missing; \"Reset connection\" opens it again once it is plugged in.";
    return "The link to the " + device + " is blocked; \"Reset connection\" opens it again.";
}
