/*
 * Writes one run's words to a file through writeFileCause, either as 32-bit words least
 * significant byte first or as one decimal number per line. The chosen filler returns false at the
 * first write that does not take all its bytes.
 */
#include "runfile.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtEndian>

#include "filewriter.h"

namespace {

bool writeBinary(QIODevice& file, const std::vector<uint32_t>& words)
{
    // Four bytes per word, so 3 words give 12 bytes; an empty run writes nothing and still counts
    // as written.
    const qint64 bytes = qint64(words.size()) * 4;
    if (bytes == 0)
        return true;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // On a little-endian host the vector's memory already is the file's byte order, so one write
    // sends it all.
    return file.write(reinterpret_cast<const char*>(words.data()), bytes) == bytes;
#else
    // Other hosts copy each word, swapped to little-endian, into one buffer that goes out in a
    // single write.
    QByteArray raw(static_cast<int>(bytes), Qt::Uninitialized);
    for (size_t i = 0; i < words.size(); ++i)
        qToLittleEndian<quint32>(words[i], raw.data() + 4 * i);
    return file.write(raw) == bytes;
#endif
}

bool writeText(QIODevice& file, const std::vector<uint32_t>& words)
{
    for (uint32_t word : words) {
        QByteArray line = QByteArray::number(word);
        line.append('\n');
        if (file.write(line) != line.size())
            return false;
    }
    return true;
}

}  // namespace

QString writeRunFile(const QString& fileName, const std::vector<uint32_t>& words, bool binary)
{
    // Text mode is asked for only for the decimal form.
    return writeFileCause(fileName, !binary, [&](QIODevice& file) {
        return binary ? writeBinary(file, words) : writeText(file, words);
    });
}
