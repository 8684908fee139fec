/*
 * QString::split yields one more piece than there are line feeds, so the first piece joins the
 * last paragraph and each later piece, even the empty one after a trailing line feed, is appended
 * as a paragraph of its own.
 */
#include "qdebugstream.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextCursor>

QDebugStream::QDebugStream(std::ostream& stream, QPlainTextEdit* textEdit)
    : stream(&stream), oldBuffer(stream.rdbuf()), textEdit(textEdit)
{
    stream.rdbuf(this);
}

QDebugStream::~QDebugStream()
{
    stream->rdbuf(oldBuffer);
}

std::streamsize QDebugStream::xsputn(const char* s, std::streamsize n)
{
    const QString text = QString::fromUtf8(s, int(n));
    const QStringList parts = text.split(QLatin1Char('\n'));
    // The cursor goes to the end first, since insertPlainText writes wherever the user left it.
    textEdit->moveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    textEdit->insertPlainText(parts.first());
    for (int i = 1; i < parts.size(); ++i)
        textEdit->appendPlainText(parts.at(i));
    return n;
}

QDebugStream::int_type QDebugStream::overflow(int_type c)
{
    if (c == traits_type::to_int_type('\n'))
        textEdit->appendPlainText(QString());
    return c;
}
