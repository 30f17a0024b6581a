#ifndef NUMBERINPUT_H
#define NUMBERINPUT_H

#include <QLocale>
#include <QString>

// What the window's number boxes read from a typed text. The operator may
// type the locale's decimal point or "." alike: a "." is always a decimal
// point, never a group separator (a German "0.5" is half a second, not 5). No
// box takes a group separator, so that a mistyped point is never read as one.
namespace NumberInput {

// The text with each "." as the locale's decimal point.
QString withLocalePoint(const QString &text, const QLocale &locale);
// Whether the text holds a group separator of the locale that is no decimal point.
bool hasGroupSeparator(const QString &text, const QLocale &locale);

} // namespace NumberInput

#endif // NUMBERINPUT_H
