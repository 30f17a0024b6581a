#include "generalpage.h"
#include "controlunitlink.h"
#include "counter.h"
#include "counterparameters.h"
#include "referencetext.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

GeneralPage::GeneralPage(QWidget *page, QLabel *status, ControlUnitLink *link, Counter *counter, QObject *parent)
    : QObject(parent),
      m_status(status),
      m_link(link),
      m_counter(counter),
      m_timeConstantBox(page->findChild<QDoubleSpinBox *>(QStringLiteral("sbTimeConstant"))),
      m_referenceBox(page->findChild<QSpinBox *>(QStringLiteral("sbReference"))),
      m_referenceLabel(page->findChild<QLabel *>(QStringLiteral("lbGeneralReference")))
{
    Q_ASSERT(m_timeConstantBox && m_referenceBox && m_referenceLabel);
    for (int channel = 0; channel < Channels::count; ++channel) {
        QSpinBox *box = page->findChild<QSpinBox *>(QStringLiteral("sbTrigger%1").arg(channel));
        Q_ASSERT_X(box, "GeneralPage", "a trigger box for every channel");
        m_triggerBoxes[channel] = box;
    }
    connectLevelBoxes();
}

// A level box that has the focus emits editingFinished while the widgets
// are destroyed, after the page is gone; its closure must not run then.
GeneralPage::~GeneralPage()
{
    for (QSpinBox *box : m_triggerBoxes)
        disconnect(box, &QSpinBox::editingFinished, nullptr, nullptr);
    disconnect(m_referenceBox, &QSpinBox::editingFinished, nullptr, nullptr);
}

void GeneralPage::connectLevelBoxes()
{
    connect(m_link, &ControlUnitLink::lateRefusal, this, &GeneralPage::showLateLevelRefusal);
    for (int channel = 0; channel < Channels::count; ++channel) {
        QSpinBox *box = m_triggerBoxes[channel];
        connect(box, &QSpinBox::editingFinished, [this, channel, box] { setDacValue(channel, box->value() / 1000.0); });
    }
    connect(m_referenceBox, &QSpinBox::editingFinished, [this] { setReference(m_referenceBox->value()); });
}

double GeneralPage::timeConstant() const
{
    return m_timeConstantBox->value();
}

void GeneralPage::setTimeConstant(double seconds)
{
    m_timeConstantBox->setValue(seconds);
}

void GeneralPage::updateParameters()
{
    qDebug() << "Update params";
    Exchange exchange;
    const CounterParameters parameters = m_counter->readParameters(&exchange);
    if (parameters.valid) {
        showParameters(parameters);
        QString status = tr("Parameters read from the control unit at %1").arg(m_link->addressText());
        if (!parameters.missingMembers().isEmpty())
            status += tr("; the reply holds no number for %1").arg(parameters.missingMembers());
        if (!parameters.outOfRangeMembers().isEmpty())
            status += tr("; the reply holds levels out of range: %1").arg(parameters.outOfRangeMembers());
        const QStringList limited = limitedParameters(parameters);
        if (!limited.isEmpty())
            status += tr("; outside the boxes' range, shown at their limit: %1").arg(limited.join(QStringLiteral(", ")));
        m_status->setText(status);
    } else {
        m_status->setText(tr("Update failed: %1").arg(parameters.failure));
    }
    qDebug() << exchange.text;
}

void GeneralPage::showParameters(const CounterParameters &parameters)
{
    if (parameters.hasTimeConstant)
        m_timeConstantBox->setValue(parameters.timeConstant);
    for (int channel = 0; channel < Channels::count; ++channel) {
        if (parameters.hasTriggerLevel[channel])
            m_triggerBoxes[channel]->setValue(parameters.triggerLevels[channel]);
    }
}

// The parameters the boxes could not hold: each box shows its limit instead, a
// value the unit does not have, so the operator must be told which they are.
QStringList GeneralPage::limitedParameters(const CounterParameters &parameters) const
{
    QStringList names;
    if (parameters.hasTimeConstant && !(parameters.timeConstant >= m_timeConstantBox->minimum()
                                        && parameters.timeConstant <= m_timeConstantBox->maximum()))
        names << QStringLiteral("TimeConst");
    for (int channel = 0; channel < Channels::count; ++channel) {
        if (parameters.hasTriggerLevel[channel] && m_triggerBoxes[channel]->value() != parameters.triggerLevels[channel])
            names << Channels::triggerMember(channel);
    }
    return names;
}

void GeneralPage::setDacValue(int channel, double value)
{
    qDebug() << "setDacValue" << channel << value;
    // The reply itself is not read. A level is not known to be set when the link
    // was down or the unit closed the connection instead of answering.
    const LevelWrite write = m_counter->setLevel(channel, value);
    showLevelWrite(write.command, write.failure);
    awaitLateRefusal(write.exchange);
}

// The reference goes out as the sweep sends it, with its longer wait.
void GeneralPage::setReference(int millivolts)
{
    const LevelWrite write = m_counter->setReference(millivolts);
    showLevelWrite(write.command, write.failure);
    awaitLateRefusal(write.exchange);
    emit referenceWritten();
}

void GeneralPage::showReference()
{
    if (const std::optional<int> reference = m_counter->knownReference())
        m_referenceBox->setValue(*reference);
    m_referenceLabel->setText(ReferenceText::lastSet(*m_counter));
}

// An answer that comes a little after the wait is read soon, not only with
// the next command.
void GeneralPage::awaitLateRefusal(const Exchange &exchange)
{
    if (exchange.status != Exchange::NoReply)
        return;
    m_levelCommandIds.append(exchange.commandId);
    if (m_levelCommandIds.size() > Channels::count + 1)
        m_levelCommandIds.removeFirst();
    QTimer::singleShot(Wire::longReplyWaitMs, m_link, &ControlUnitLink::readLateAnswers);
}

void GeneralPage::writeTriggerLevel(int channel, int millivolts)
{
    QSpinBox *box = m_triggerBoxes[channel];
    box->setValue(millivolts);
    setDacValue(channel, box->value() / 1000.0);
}

void GeneralPage::showLevelWrite(const QString &command, const QString &failure)
{
    const QString status = failure.isEmpty() ? tr("OK") : tr("Error (%1)").arg(failure);
    m_status->setText(tr("Query: \"%1\", Status: %2").arg(command, status));
}

// A trigger level the unit refused after the box's wait, whenever it is read:
// after what the window shows of the command it was read with.
void GeneralPage::showLateLevelRefusal(quint64 commandId, const QString &command, const QString &failure)
{
    if (m_levelCommandIds.removeOne(commandId))
        QTimer::singleShot(0, this, [this, command, failure] { showLevelWrite(command, failure); });
}
