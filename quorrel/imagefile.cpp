#include "imagefile.h"

#include <fstream>

#include "intelhex.h"

namespace intelhex {

ImageLoad loadImageFile(const std::string& path, std::vector<uint8_t>& image)
{
    ImageLoad load;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        load.message = path + " cannot be opened";
        return load;
    }
    // The size, where the file has one, tells a read that broke off from
    // the end of a file without an end record.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.clear();
    file.seekg(0, std::ios::beg);

    std::vector<uint8_t> loaded;
    const HexReadResult result = readIntelHex(file, loaded);
    if (!result.ok()) {
        load.message = errorMessage(result.error) + std::to_string(result.line);
        return load;
    }
    if (!result.endRecord && size >= 0 && uint64_t(size) != result.bytesRead) {
        load.message = path + " could not be read whole";
        return load;
    }
    image.swap(loaded);
    load.ok = true;
    load.message = std::to_string(image.size()) + " bytes image loaded.";
    return load;
}

}  // namespace intelhex
