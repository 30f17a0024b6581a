/*
 * A millivolt box that cuts the text at its decimal point and lets QSpinBox judge and convert only
 * the whole part. validate refuses group separators and any nonzero digit after the point.
 * valueFromText converts what comes before the point.
 */
#include "integerspinbox.h"
#include "numberinput.h"
#include "settinglimits.h"

#include <algorithm>

IntegerSpinBox::IntegerSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    // The box starts with the program's range of levels, from Limits.
    setRange(Limits::minimumLevelMv, Limits::maximumLevelMv);
}

QString IntegerSpinBox::wholePart(const QString &text, int *point) const
{
    const QString local = NumberInput::withLocalePoint(text, locale());
    const int at = local.indexOf(QString(locale().decimalPoint()));
    if (point)
        *point = at;
    return at < 0 ? local : local.left(at);
}

QValidator::State IntegerSpinBox::validate(QString &text, int &pos) const
{
    if (NumberInput::hasGroupSeparator(NumberInput::withLocalePoint(text, locale()), locale()))
        return QValidator::Invalid;
    int point = -1;
    QString whole = wholePart(text, &point);
    if (point < 0)
        return QSpinBox::validate(whole, pos);
    const QString pointText(locale().decimalPoint());
    QString fraction = NumberInput::withLocalePoint(text, locale()).mid(point + pointText.size());
    // "100,0" leaves an empty fraction once zeros are removed, so it passes; "100.5" leaves "5"
    // and is refused.
    if (!fraction.remove(QString(locale().zeroDigit())).trimmed().isEmpty())
        return QValidator::Invalid;
    // A point with nothing before it, such as ".0", may still become a number, so typing can go
    // on.
    if (whole.trimmed().isEmpty())
        return QValidator::Intermediate;
    // The cursor is clamped to the whole part, the only text QSpinBox is given.
    int wholePos = std::min(pos, point);
    return QSpinBox::validate(whole, wholePos);
}

int IntegerSpinBox::valueFromText(const QString &text) const
{
    return QSpinBox::valueFromText(wholePart(text));
}
