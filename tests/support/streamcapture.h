// Captures what the code under test writes to a standard stream while the
// object lives, and gives the stream its own buffer back afterwards. Plain
// C++ without Qt, so that the tests of every module can use it.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

class StreamCapture {
public:
    explicit StreamCapture(std::ostream &stream)
        : stream(stream), saved(stream.rdbuf(captured.rdbuf())) {}
    ~StreamCapture() { stream.rdbuf(saved); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    std::string text() const { return captured.str(); }

    // The captured text split at line ends; a missing final line end shows
    // as a last line of its own, so a message without one is caught.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        const std::string all = captured.str();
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

    // Exactly this line, line end included, was written.
    bool has(const std::string &line) const
    {
        return ("\n" + captured.str()).find("\n" + line + "\n") != std::string::npos;
    }

    void clear() { captured.str(std::string()); }

private:
    std::ostream &stream;
    std::ostringstream captured;
    std::streambuf *saved;
};

// Where the programs, the link and the engine write their messages.
class CerrCapture : public StreamCapture {
public:
    CerrCapture() : StreamCapture(std::cerr) {}
};

// Where the firmware loader reports, and what Quorrel shows in its console.
class CoutCapture : public StreamCapture {
public:
    CoutCapture() : StreamCapture(std::cout) {}
};
