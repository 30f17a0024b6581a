/*
 * Turns each typed "." into the locale's decimal point, and checks a text for the locale's group
 * separator.
 */
#include "numberinput.h"

namespace NumberInput {

QString withLocalePoint(const QString &text, const QLocale &locale)
{
    QString local = text;
    return local.replace(QLatin1Char('.'), QString(locale.decimalPoint()));
}

bool hasGroupSeparator(const QString &text, const QLocale &locale)
{
    const QString group(locale.groupSeparator());
    // A locale whose group separator is its decimal point counts as having none.
    return !group.isEmpty() && group != QString(locale.decimalPoint()) && text.contains(group);
}

} // namespace NumberInput
