#ifndef DECIMALSPINBOX_H
#define DECIMALSPINBOX_H

#include <QDoubleSpinBox>

// A box for a number with decimals (the time constant) that reads "." and the
// locale's decimal point alike and shows its value in the locale's form. A
// plain QDoubleSpinBox of a locale whose group separator is "." drops a typed
// "." and reads "0.5" as 5. It holds the program's range of time constants
// (Limits).
class DecimalSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit DecimalSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    double valueFromText(const QString &text) const override;
};

#endif // DECIMALSPINBOX_H
