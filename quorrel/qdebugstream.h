// QDebugStream: the stream buffer that shows everything the program writes
// to an output stream (standard output) in a plain-text widget, the window's
// console.
//
// It has no put area, so every character reaches xsputn or overflow at once
// and the console is always up to date. A line feed starts a new paragraph;
// text without one continues the last paragraph, so progress dots stay on
// their line. The constructor installs the buffer on the stream, the
// destructor gives the stream its old buffer back. Runs in the GUI thread.
#pragma once

#include <ostream>
#include <streambuf>

class QPlainTextEdit;

class QDebugStream : public std::basic_streambuf<char> {
public:
    // textEdit is not owned and must outlive this buffer.
    QDebugStream(std::ostream& stream, QPlainTextEdit* textEdit);
    ~QDebugStream() override;

    QDebugStream(const QDebugStream&) = delete;
    QDebugStream& operator=(const QDebugStream&) = delete;

protected:
    // The n bytes at s, as UTF-8 text; returns n.
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // A single character: a line feed starts a new paragraph, anything else
    // is not shown. Returns c, never end-of-file.
    int_type overflow(int_type c) override;

private:
    std::ostream* stream;
    std::streambuf* oldBuffer;
    QPlainTextEdit* textEdit;
};
