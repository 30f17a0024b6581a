#ifndef INTEGERSPINBOX_H
#define INTEGERSPINBOX_H

#include <QSpinBox>

// A box for a whole number (millivolts) that never reads a "." as a group
// separator, as a plain QSpinBox of a locale whose group separator is "."
// does ("100.5" would be 1005). A point, "." or the locale's, is a decimal
// point: a whole number may end in one and zeros ("100." and "100,0" are 100),
// and a digit other than zero after it is refused, as a box with decimals
// refuses one digit too many. It holds the program's range of levels
// (Limits).
class IntegerSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit IntegerSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    int valueFromText(const QString &text) const override;

private:
    // The text before its decimal point; point: where that was, or -1.
    QString wholePart(const QString &text, int *point = nullptr) const;
};

#endif // INTEGERSPINBOX_H
