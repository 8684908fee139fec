// The rows of the statistics table.
#include "statisticstable.h"

#include <charconv>
#include <cstdint>

namespace statisticstable {

namespace {

// Fixed notation, 3 decimals, "." whatever the locale.
std::string fixed3(double value)
{
    // 400 bytes hold any double in fixed notation with 3 decimals (at most 309 integer digits plus
    // sign, point and decimals), so the conversion never runs out of room.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

// Gives element k, or a value-initialized T (0, or an empty string) when the vector is shorter.
template <class T>
T at(const std::vector<T> &v, size_t k)
{
    return k < v.size() ? v[k] : T();
}

}  // namespace

const std::array<const char *, columnCount> &headers()
{
    static const std::array<const char *, columnCount> names = {
        "Position [ps]", "Size [ps]", "First bin", "Commit count", "Factors", "Code"};
    return names;
}

std::vector<Row> rows(const TdcChannel &channel)
{
    std::vector<Row> out;
    out.reserve(channel.position.size());
    for (size_t k = 0; k < channel.position.size(); ++k) {
        TdcFactor f;
        // Only the first factor triple of bin k is shown; a bin without any triple shows a
        // default-constructed TdcFactor.
        if (k < channel.factors.size() && !channel.factors[k].empty())
            f = channel.factors[k][0];
        out.push_back({fixed3(channel.position[k]), fixed3(at(channel.size, k)),
                       std::to_string(at(channel.firstBin, k)),
                       std::to_string(at(channel.commitCount, k)),
                       fixed3(f.x) + "," + fixed3(f.y) + "," + fixed3(f.z),
                       at(channel.code, k)});
    }
    return out;
}

}  // namespace statisticstable
