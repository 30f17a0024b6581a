#include "filenametext.h"

#include <QFile>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

namespace FileNameText {

namespace {

// A character takes at most four bytes in UTF-8, and in the other encodings
// Qt reads names in.
constexpr int longestCharacter = 4;

} // namespace

bool survivesDecoding(const QByteArray &bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

bool isExact(const QString &name)
{
    return !name.contains(QChar::ReplacementCharacter) && QFile::decodeName(QFile::encodeName(name)) == name;
}

// Each character is the shortest run of bytes that reads as text and back;
// a byte that starts none is shown by its value.
QString shown(const QByteArray &bytes)
{
    QString text;
    for (int at = 0; at < bytes.size();) {
        int length = 1;
        while (length <= longestCharacter && at + length <= bytes.size()
               && !survivesDecoding(bytes.mid(at, length)))
            ++length;
        if (length > longestCharacter || at + length > bytes.size()) {
            const QString value = QString::number(uchar(bytes[at]), 16).toUpper();
            text += QStringLiteral("\\x") + value.rightJustified(2, QLatin1Char('0'));
            ++at;
            continue;
        }
        text += QFile::decodeName(bytes.mid(at, length));
        at += length;
    }
    return text;
}

QString encodingName()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    return QString::fromLatin1(QTextCodec::codecForLocale()->name());
#else
    return QStringLiteral("UTF-8");
#endif
}

QString refusal(const QString &what, const QByteArray &bytes)
{
    return QStringLiteral("%1 \"%2\" holds bytes that are not valid %3 (the system's encoding) "
                          "and would be read as another name; give it in valid characters")
        .arg(what, shown(bytes), encodingName());
}

} // namespace FileNameText
