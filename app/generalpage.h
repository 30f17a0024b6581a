#ifndef GENERALPAGE_H
#define GENERALPAGE_H

#include "channels.h"
#include "exchange.h"

#include <QList>
#include <QObject>

#include <array>

class ControlUnitLink;
class Counter;
class CounterParameters;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QWidget;

// The General page: the counter's parameters, the time constant and a
// trigger level per channel, read from the unit with "Update"; a level is
// written to its channel's DAC output when the operator leaves its box. The
// reference level beside them is written the same way, and the page shows
// the level this window last set, from its box or with a sweep.
class GeneralPage : public QObject
{
    Q_OBJECT

public:
    // page: the page's widget, which holds sbTimeConstant and sbTrigger0,
    // sbTrigger1 and so on, one a channel, sbReference and lbGeneralReference.
    // status: the window's status line.
    GeneralPage(QWidget *page, QLabel *status, ControlUnitLink *link, Counter *counter, QObject *parent);
    ~GeneralPage() override;

    void updateParameters();
    void setDacValue(int channel, double value);
    // Writes the reference level (DAC 15) as the sweep writes it.
    void setReference(int millivolts);
    // The reference as this window last set it, in the box (when known) and
    // in the label beside it.
    void showReference();
    // A trigger level put in its box and written as leaving the box writes it.
    void writeTriggerLevel(int channel, int millivolts);
    // A box whose member the reply lacks keeps its value: nothing the unit
    // did not send is shown, or written back when the box is left.
    void showParameters(const CounterParameters &parameters);

    double timeConstant() const;
    void setTimeConstant(double seconds);

signals:
    // The reference box was left and its level written, or not.
    void referenceWritten();

private:
    void connectLevelBoxes();
    QStringList limitedParameters(const CounterParameters &parameters) const;
    void awaitLateRefusal(const Exchange &exchange);
    void showLevelWrite(const QString &command, const QString &failure);
    void showLateLevelRefusal(quint64 commandId, const QString &command, const QString &failure);

    QLabel *m_status;
    ControlUnitLink *m_link;
    Counter *m_counter;
    QDoubleSpinBox *m_timeConstantBox;
    std::array<QSpinBox *, Channels::count> m_triggerBoxes {};
    QSpinBox *m_referenceBox;
    QLabel *m_referenceLabel;
    // The levels written last that got no answer within their wait.
    QList<quint64> m_levelCommandIds;
};

#endif // GENERALPAGE_H
