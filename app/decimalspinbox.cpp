/*
 * A QDoubleSpinBox held to the time-constant limits that validates and reads its text after
 * rewriting it for the locale's decimal point.
 */
#include "decimalspinbox.h"
#include "numberinput.h"
#include "settinglimits.h"

DecimalSpinBox::DecimalSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    setRange(Limits::minimumTimeConstant, Limits::maximumTimeConstant);
}

QValidator::State DecimalSpinBox::validate(QString &text, int &pos) const
{
    QString local = NumberInput::withLocalePoint(text, locale());
    // Text that still holds the locale's group separator is refused outright, before the base
    // validator can read it as grouped digits.
    if (NumberInput::hasGroupSeparator(local, locale()))
        return QValidator::Invalid;
    return QDoubleSpinBox::validate(local, pos);
}

double DecimalSpinBox::valueFromText(const QString &text) const
{
    return QDoubleSpinBox::valueFromText(NumberInput::withLocalePoint(text, locale()));
}
