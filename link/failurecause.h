// The cause of an operation's failed exchange, named as the link knows it,
// for the programs' lines, replies and windows. Plain C++ on the link.
#pragma once

#include <string>

#include "usblink.h"

// The causes, as the programs show them after "(" in their failure lines.
namespace linkcause {
// No camera at the open, or one that went away during a call.
inline constexpr const char* deviceMissing = "the device is missing";
// A refusal, a stall, a write the board did not take, failed event handling:
// nothing moves until the connection is reset.
inline constexpr const char* linkBlocked = "the link is blocked";
// Within an operation: input no request asked for was dropped before one of
// its requests, or was left over at its end.
inline constexpr const char* answersWereOutOfStep = "the answers were out of step";
// The operation could not start: after an earlier failure the link could
// not show within its bound that the board's answers are back in step, so
// nothing was sent.
inline constexpr const char* answersAreOutOfStep = "the answers are out of step";
// A read came back short of its request on a healthy link that was in step:
// the answer came late or not at all.
inline constexpr const char* wordsMissing = "words of an answer were missing";
}  // namespace linkcause

// The text of a failure the link recorded (UsbLink::Failure): the
// linkcause string it names; empty for Failure::None.
std::string failureCauseText(UsbLink::Failure failure);

// The cause as the link's state tells it, for a caller that did not keep an
// operation: linkcause::deviceMissing or linkcause::linkBlocked while the
// link is not healthy, else linkcause::answersWereOutOfStep. An operation's
// own cause is LinkOperation::cause().
std::string failureCause(const UsbLink& link);

// The line that tells the user how the link comes back after it was lost:
// "The <device> is missing; "Reset connection" opens it again once it is
// plugged in." for a device that is not there (no reset brings it back
// before it is plugged in), else "The link to the <device> is blocked;
// "Reset connection" opens it again.". device names the board as the
// program calls it ("sensor", "device").
std::string linkLossLine(bool deviceMissing, const std::string& device);
