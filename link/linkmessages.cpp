// The link's one writer of error lines.
#include "linkmessages.h"

#include <iostream>

#include <libusb.h>

namespace usblink {

void printLine(const char* text)
{
    std::cerr << text << std::endl;
}

void printError(const char* prefix, int code)
{
    std::cerr << prefix << libusb_error_name(code) << std::endl;
}

}  // namespace usblink
