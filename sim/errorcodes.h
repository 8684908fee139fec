// libusb's result codes and transfer states as plain numbers, so that the
// board model can answer with them without including libusb.h. The libusb
// layer checks at compile time that they equal libusb's own values.
#pragma once

namespace sim {

constexpr int Success = 0;
constexpr int ErrorIo = -1;
constexpr int ErrorInvalidParam = -2;
constexpr int ErrorAccess = -3;
constexpr int ErrorNoDevice = -4;
constexpr int ErrorNotFound = -5;
constexpr int ErrorBusy = -6;
constexpr int ErrorTimeout = -7;
constexpr int ErrorOverflow = -8;
constexpr int ErrorPipe = -9;
constexpr int ErrorInterrupted = -10;
constexpr int ErrorNoMem = -11;
constexpr int ErrorNotSupported = -12;
constexpr int ErrorOther = -99;

// libusb's name of a result code or transfer state ("LIBUSB_ERROR_IO",
// "LIBUSB_TRANSFER_STALL"), "**UNKNOWN**" for any other value.
const char* errorName(int code);
// libusb's English description of a result code ("Other error" for values
// it has none for).
const char* errorText(int code);
// The code of a name errorName gives for a negative code or 0; false for
// any other text.
bool errorCodeFromName(const char* name, int& code);

}  // namespace sim
