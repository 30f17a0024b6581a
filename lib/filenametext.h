#ifndef FILENAMETEXT_H
#define FILENAMETEXT_H

#include <QByteArray>
#include <QString>

// File names are bytes; Qt reads them as text in the system's encoding
// (UTF-8) and writes that text back as bytes to open a file. Bytes that are
// no text there are read as U+FFFD, which is written back as other bytes: the
// name then stands for another file. Such a name is refused, never used.
namespace FileNameText {

// Whether bytes read as text give back the same bytes (argv as the tool got it).
bool survivesDecoding(const QByteArray &bytes);

// Whether a name held as text (from a file dialog, from the settings) stands
// for exactly the file it was read from: not when it holds U+FFFD, which
// stands for bytes that were no text, nor when the system's encoding cannot
// write it.
bool isExact(const QString &name);

// The bytes as text, each byte that is no text shown as \xB5.
QString shown(const QByteArray &bytes);

// The system's encoding of file names, as in "UTF-8".
QString encodingName();

// Why such bytes are refused, as in: the argument "run\xB5.txt" holds bytes
// that are not valid UTF-8 ...; what names what the bytes came as.
QString refusal(const QString &what, const QByteArray &bytes);

} // namespace FileNameText

#endif // FILENAMETEXT_H
