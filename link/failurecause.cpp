#include "failurecause.h"

std::string failureCause(const UsbLink& link)
{
    if (link.deviceMissing())
        return linkcause::deviceMissing;
    if (!link.isOk())
        return linkcause::linkBlocked;
    return linkcause::answersWereOutOfStep;
}

std::string linkLossLine(bool deviceMissing, const std::string& device)
{
    if (deviceMissing)
        return "The " + device + " is missing; \"Reset connection\" opens it again once it is plugged in.";
    return "The link to the " + device + " is blocked; \"Reset connection\" opens it again.";
}
