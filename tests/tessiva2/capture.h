// Captures what a stream receives while the object lives (standard error in
// these tests), restoring the stream's own buffer afterwards.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream = std::cerr)
        : stream(stream), saved(stream.rdbuf(captured.rdbuf())) {}
    ~StreamCapture() { stream.rdbuf(saved); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return captured.str(); }

private:
    std::ostream& stream;
    std::ostringstream captured;
    std::streambuf* saved;
};
