// The link's messages: one line each on standard error, flushed at once so
// that a line is never lost when the program stops right after it.
#pragma once

namespace usblink {

// text, then a line end.
void printLine(const char* text);
// prefix directly followed by libusb's name of code ("LIBUSB_ERROR_TIMEOUT").
void printError(const char* prefix, int code);

}  // namespace usblink
