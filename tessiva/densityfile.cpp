// The density data file: writing, the format check and reading.
#include "densityfile.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace densityfile {

std::string text(const std::vector<uint64_t> &density, size_t lines)
{
    std::string out;
    out.reserve(lines * 4);
    char buffer[24];
    for (size_t i = 0; i < lines; ++i) {
        const uint64_t value = i < density.size() ? density[i] : 0;
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, result.ptr);
        out += '\n';
    }
    return out;
}

std::string tooLargeProblem(const std::string &quotedPath, uint64_t bytes)
{
    if (bytes <= maxFileBytes)
        return {};
    return "Density file too large: " + quotedPath + " holds more than "
           + std::to_string(maxFileBytes) + " bytes";
}

bool looksOdd(std::string_view contents)
{
    const size_t newlines = size_t(std::count(contents.begin(), contents.end(), '\n'));
    return newlines % 256 != 0 || contents.size() % 256 == 0;
}

namespace {

// A signed 64-bit decimal with blanks around it, else 0.
int64_t toValue(std::string_view piece)
{
    const char *blanks = " \t\r\v\f";
    const size_t first = piece.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return 0;
    piece = piece.substr(first, piece.find_last_not_of(blanks) - first + 1);
    if (piece.front() == '+')
        piece.remove_prefix(1);
    int64_t value = 0;
    const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (result.ec != std::errc() || result.ptr != piece.data() + piece.size())
        return 0;
    return value;
}

}  // namespace

LoadResult read(std::string_view contents, size_t blockEntries, size_t entries)
{
    LoadResult r;
    r.density.assign(entries, 0);
    size_t k = 0;
    size_t from = 0;
    while (from < contents.size()) {
        size_t end = contents.find('\n', from);
        if (end == std::string_view::npos)
            end = contents.size();
        const std::string_view piece = contents.substr(from, end - from);
        from = end + 1;
        if (piece.empty())
            continue;
        if (k < entries)
            r.density[k] += uint64_t(toValue(piece));
        ++k;
        if (k == blockEntries) {
            ++r.blocks;
            k = 0;
        }
    }
    r.partial = k != 0;
    return r;
}

}  // namespace densityfile
