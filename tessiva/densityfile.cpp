// The density data file: writing, the format check and reading.
#include "densityfile.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace densityfile {

std::string text(const std::vector<uint64_t> &density, size_t lines)
{
    std::string out;
    // Four bytes a line is only a starting size; longer numbers make the string grow.
    out.reserve(lines * 4);
    char buffer[24];
    for (size_t i = 0; i < lines; ++i) {
        const uint64_t value = i < density.size() ? density[i] : 0;
        // 24 bytes hold the 20 digits of the largest uint64_t, so to_chars never runs out of room
        // and result.ptr always marks the end of the digits.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, result.ptr);
        out += '\n';
    }
    return out;
}

bool looksOdd(std::string_view contents)
{
    const size_t newlines = size_t(std::count(contents.begin(), contents.end(), '\n'));
    // Example: 300 newlines give 300 % 256 = 44, so the contents are odd; an empty view has size 0
    // and is odd through the second test.
    return newlines % 256 != 0 || contents.size() % 256 == 0;
}

namespace {

// A signed 64-bit decimal with blanks around it, else 0.
int64_t toValue(std::string_view piece)
{
    const char *blanks = " \t\r\v\f";
    const size_t first = piece.find_first_not_of(blanks);
    // A piece of only blanks, or an empty one, is 0.
    if (first == std::string_view::npos)
        return 0;
    // Trims both ends; find_last_not_of cannot return npos here because a non-blank character
    // exists.
    piece = piece.substr(first, piece.find_last_not_of(blanks) - first + 1);
    // from_chars accepts '-' but not '+', so one leading '+' is dropped; "+" alone or "+-5" then
    // fails and gives 0.
    if (piece.front() == '+')
        piece.remove_prefix(1);
    int64_t value = 0;
    const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Trailing text such as "12x", or a value outside int64_t, gives 0 rather than the digits read
    // so far.
    if (result.ec != std::errc() || result.ptr != piece.data() + piece.size())
        return 0;
    return value;
}

}  // namespace

Reader::Reader(size_t blockEntries, size_t entries) : blockEntries(blockEntries)
{
    result.density.assign(entries, 0);
}

void Reader::endPiece(std::string_view piece)
{
    // An empty piece is skipped and does not move k, but an over-long line, whose text was
    // discarded and is empty here, still takes its slot with 0.
    if (piece.empty() && !lineTooLong)
        return;
    const int64_t value = lineTooLong ? 0 : toValue(piece);
    // A negative value is added in two's complement, so -1 takes 1 off the entry modulo 2^64.
    if (k < result.density.size())
        result.density[k] += uint64_t(value);
    ++k;
    if (k == blockEntries) {
        ++result.blocks;
        k = 0;
    }
}

void Reader::add(std::string_view more)
{
    bytes += more.size();
    size_t from = 0;
    while (from < more.size()) {
        const size_t newline = more.find('\n', from);
        const size_t end = newline == std::string_view::npos ? more.size() : newline;
        const std::string_view part = more.substr(from, end - from);
        if (newline != std::string_view::npos && line.empty() && !lineTooLong
            && part.size() <= maxLineBytes) {
            // A whole line inside these bytes: no copy.
            endPiece(part);
        } else {
            // Example: a 5000-byte line arriving as 3000 then 2000 bytes is kept after the first
            // call, passes 4096 in the second and is dropped, and still ends as one value 0.
            if (!lineTooLong && line.size() + part.size() > maxLineBytes) {
                lineTooLong = true;
                line.clear();
            }
            if (!lineTooLong)
                line.append(part);
            // Without a newline the line continues in the next add, so the counters and the
            // pending line stay as they are.
            if (newline == std::string_view::npos)
                return;
            endPiece(line);
        }
        // Both branches end a line here, so the pending state is reset for the next one.
        ++newlines;
        line.clear();
        lineTooLong = false;
        from = newline + 1;
    }
}

LoadResult Reader::finish()
{
    // A last line without a newline is a piece too.
    endPiece(line);
    line.clear();
    lineTooLong = false;
    // Any values after the last complete block leave k above 0, which marks the file as ending
    // inside a block.
    result.partial = k != 0;
    return std::move(result);
}

bool Reader::looksOdd() const
{
    return newlines % 256 != 0 || bytes % 256 == 0;
}

LoadResult read(std::string_view contents, size_t blockEntries, size_t entries)
{
    Reader reader(blockEntries, entries);
    reader.add(contents);
    return reader.finish();
}

}  // namespace densityfile
