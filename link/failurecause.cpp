/*
 * Turns a lost or failed exchange into the linkcause text the programs show: from the link's
 * present state, from a failure the link recorded, or as the line telling the user how the link
 * comes back.
 */
#include "failurecause.h"

std::string failureCause(const UsbLink& link)
{
    if (link.deviceMissing())
        return linkcause::deviceMissing;
    if (!link.isOk())
        return linkcause::linkBlocked;
    // The order of the checks makes a missing device win over a blocked link; a healthy link
    // leaves only the out-of-step cause.
    return linkcause::answersWereOutOfStep;
}

std::string failureCauseText(UsbLink::Failure failure)
{
    switch (failure) {
    case UsbLink::Failure::None: return {};
    case UsbLink::Failure::DeviceMissing: return linkcause::deviceMissing;
    case UsbLink::Failure::Blocked: return linkcause::linkBlocked;
    case UsbLink::Failure::OutOfStep: return linkcause::answersWereOutOfStep;
    case UsbLink::Failure::WordsMissing: return linkcause::wordsMissing;
    case UsbLink::Failure::NotInStep: return linkcause::answersAreOutOfStep;
    }
    // Reached only for a value outside the named enumerators, which falls back to the out-of-step
    // text.
    return linkcause::answersWereOutOfStep;
}

std::string linkLossLine(bool deviceMissing, const std::string& device)
{
    if (deviceMissing)
        return "The " + device + " is missing; \"Reset connection\" opens it again once it is plugged in.";
    return "The link to the " + device + " is blocked; \"Reset connection\" opens it again.";
}
