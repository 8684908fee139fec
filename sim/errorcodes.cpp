/*
 * Maps libusb's numeric result codes and transfer states to libusb's names and texts through one
 * fixed table searched linearly. errorName and errorText use a fallback when a code is not in the
 * table. errorCodeFromName goes the other way, but only for codes of 0 and below.
 */
#include "errorcodes.h"

#include <cstring>

namespace sim {

namespace {

struct CodeName {
    int code;
    const char* name;
    const char* text;
};

// The names and texts libusb 1.0 gives; 0 and 1..6 are shared between
// result codes and transfer states, which is why 0 has the double name.
constexpr CodeName kCodes[] = {
    {0, "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED", "Success"},
    {-1, "LIBUSB_ERROR_IO", "Input/Output Error"},
    {-2, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter"},
    {-3, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)"},
    {-4, "LIBUSB_ERROR_NO_DEVICE", "No such device (it may have been disconnected)"},
    {-5, "LIBUSB_ERROR_NOT_FOUND", "Entity not found"},
    {-6, "LIBUSB_ERROR_BUSY", "Resource busy"},
    {-7, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
    {-8, "LIBUSB_ERROR_OVERFLOW", "Overflow"},
    {-9, "LIBUSB_ERROR_PIPE", "Pipe error"},
    {-10, "LIBUSB_ERROR_INTERRUPTED", "System call interrupted (perhaps due to signal)"},
    {-11, "LIBUSB_ERROR_NO_MEM", "Insufficient memory"},
    {-12, "LIBUSB_ERROR_NOT_SUPPORTED", "Operation not supported or unimplemented on this platform"},
    {-99, "LIBUSB_ERROR_OTHER", "Other error"},
    {1, "LIBUSB_TRANSFER_ERROR", nullptr},
    {2, "LIBUSB_TRANSFER_TIMED_OUT", nullptr},
    {3, "LIBUSB_TRANSFER_CANCELLED", nullptr},
    {4, "LIBUSB_TRANSFER_STALL", nullptr},
    {5, "LIBUSB_TRANSFER_NO_DEVICE", nullptr},
    {6, "LIBUSB_TRANSFER_OVERFLOW", nullptr},
};

// Returns the first table entry with this code, or null; each code appears once in the table.
const CodeName* find(int code)
{
    for (const CodeName& c : kCodes)
        if (c.code == code)
            return &c;
    return nullptr;
}

}  // namespace

const char* errorName(int code)
{
    const CodeName* c = find(code);
    return c ? c->name : "**UNKNOWN**";
}

const char* errorText(int code)
{
    const CodeName* c = find(code);
    // Transfer states carry no text, so they get "Other error" just like unknown codes.
    return c && c->text ? c->text : "Other error";
}

bool errorCodeFromName(const char* name, int& code)
{
    if (!name)
        return false;
    // The table's entry for 0 holds the combined name, so the plain success name has to be matched
    // on its own here.
    if (std::strcmp(name, "LIBUSB_SUCCESS") == 0) {
        code = 0;
        return true;
    }
    for (const CodeName& c : kCodes) {
        // Skipping positive codes makes the transfer-state names give false. On false, code is
        // left as the caller passed it.
        if (c.code <= 0 && std::strcmp(name, c.name) == 0) {
            code = c.code;
            return true;
        }
    }
    return false;
}

}  // namespace sim
