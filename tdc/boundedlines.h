// Text files read one line at a time into a buffer of fixed size, so that a
// damaged file (one endless line, a file without a single newline) costs no
// more memory than the longest line its format can hold. Plain C++.
#pragma once

#include <algorithm>
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

class BoundedLineReader {
public:
    BoundedLineReader(std::istream &in, std::size_t maxLength)
        : in(in), maxLength(maxLength), buffer(maxLength + 1)
    {
    }

    // The next line without its newline (empty at the end of the stream);
    // false when the line is longer than maxLength. Of such a line no more
    // than maxLength characters are taken from the stream.
    bool next(std::string &line)
    {
        ++lineNumber;
        in.getline(buffer.data(), std::streamsize(buffer.size()));
        // A full buffer without a newline sets failbit alone; the end of the
        // stream sets eofbit with it.
        const bool tooLong = in.fail() && !in.eof() && !in.bad()
                             && std::size_t(in.gcount()) == buffer.size() - 1;
        std::size_t length = std::size_t(in.gcount());
        // The newline, extracted but not stored; a last line without one
        // ends at the end of the stream instead.
        if (length > 0 && !in.fail() && !in.eof())
            --length;
        line.assign(buffer.data(), std::min(length, maxLength));
        // The end of the stream stays in view (atEnd), the failed read does not.
        if (!tooLong && in.fail())
            in.clear(in.rdstate() & (std::ios::badbit | std::ios::eofbit));
        return !tooLong;
    }

    // True once the stream has nothing more to give.
    bool atEnd() const { return in.eof() || in.bad(); }

    // The 1-based number of the line next() returned last.
    std::size_t number() const { return lineNumber; }

private:
    std::istream &in;
    std::size_t maxLength;
    std::vector<char> buffer;
    std::size_t lineNumber = 0;
};
