// Loading an image file for "Load image": the whole Intel HEX file, or no
// change at all. No Qt, so tests reach every failure without a dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace intelhex {

struct ImageLoad {
    bool ok = false;
    std::string message;   // the console line: the size loaded, or the cause
};

// Reads the file at path (UTF-8) line by line into a new image and, only
// when every line up to the end record (or the end of the file) passed its
// checks, replaces image with it. On failure image is left as it was and
// message names the cause: the reader's message and line, "<path> cannot
// be opened", or "<path> could not be read whole" for a read that broke off.
ImageLoad loadImageFile(const std::string& path, std::vector<uint8_t>& image);

}  // namespace intelhex
