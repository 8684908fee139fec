// Captures what the code under test writes to standard error.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace linktest {

// Swaps std::cerr's buffer for the lifetime of the object.
class CerrCapture {
public:
    CerrCapture() : old(std::cerr.rdbuf(captured.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(old); }
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;

    std::string text() const { return captured.str(); }
    // The captured text split at line ends; a missing final line end shows
    // as a last line of its own, so a message without one is caught.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::string all = captured.str();
        size_t start = 0;
        while (start < all.size()) {
            const size_t end = all.find('\n', start);
            if (end == std::string::npos) {
                result.push_back(all.substr(start) + "<no line end>");
                break;
            }
            result.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }
    void clear() { captured.str(std::string()); }

private:
    std::ostringstream captured;
    std::streambuf* old;
};

}  // namespace linktest
