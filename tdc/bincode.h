// The bin code strings: a prefix of quantised fractions and a three-character
// suffix that gives the bin's commit count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Characters of the prefix that precede `suffix`, or -1 when the suffix
// belongs to no bin code: "001" and "011" carry none, "000" (one commit) the
// 8-bit z field, "010", "100", "110" (2 to 4 commits) the x and z fields.
inline int binCodePrefixLength(std::string_view suffix)
{
    if (suffix == "001" || suffix == "011")
        return 0;
    if (suffix == "000")
        return 8;
    if (suffix == "010" || suffix == "100" || suffix == "110")
        return 16;
    return -1;
}

// True for a string of 0 and 1 whose length fits its own suffix. A code of
// another length would shift every later record of the packed program, so
// the FPGA would read garbage record lengths.
inline bool isBinCode(const std::string &code)
{
    if (code.size() < 3)
        return false;
    for (char ch : code)
        if (ch != '0' && ch != '1')
            return false;
    const int prefix = binCodePrefixLength(std::string_view(code).substr(code.size() - 3));
    return prefix >= 0 && code.size() == static_cast<std::size_t>(prefix) + 3;
}
