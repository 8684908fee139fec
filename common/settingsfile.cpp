#include "settingsfile.h"

#include <algorithm>
#include <limits>

#include <QDir>
#include <QTextCodec>

namespace {

// UTF-8, except that a run of bytes that is not valid UTF-8 is taken as
// Latin-1: a file saved by a Latin-1 editor, or by a build that wrote its
// bytes so, keeps the names it holds instead of U+FFFD. The settings class
// decodes each value by itself (split only at its escapes and commas), so
// the choice is made per value. Writes are UTF-8.
class Utf8OrLatin1Codec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8, else Latin-1"); }
    int mibEnum() const override { return 0x53450001; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *) const override
    {
        QTextCodec::ConverterState strict;
        const QString text = utf8()->toUnicode(in, length, &strict);
        if (strict.invalidChars == 0 && strict.remainingChars == 0)
            return text;
        return QString::fromLatin1(in, length);
    }
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        return utf8()->fromUnicode(in, length, state);
    }

private:
    static QTextCodec *utf8() { return QTextCodec::codecForMib(106); }
};

QTextCodec *settingsCodec()
{
    // Codecs register themselves on construction and are owned by Qt.
    static QTextCodec *const codec = new Utf8OrLatin1Codec;
    return codec;
}

}  // namespace

SettingsFile::SettingsFile(const QString &fileName)
    : QSettings(fileName, QSettings::IniFormat)
{
    setIniCodec(settingsCodec());
}

QString fileDirectory(const QString &lastPath)
{
    return lastPath.isEmpty() ? QDir::currentPath() : lastPath;
}

std::optional<qlonglong> storedInteger(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::Bool:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return qlonglong(std::min<qulonglong>(value.toULongLong(),
                                              qulonglong(std::numeric_limits<qlonglong>::max())));
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (ok)
        return n;
    // Digits beyond 64 bits are still a number, only a larger one than any
    // control holds.
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QStringRef digits = text.midRef(negative || text.startsWith(QLatin1Char('+')) ? 1 : 0);
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    return negative ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
}
