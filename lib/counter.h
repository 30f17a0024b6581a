#ifndef COUNTER_H
#define COUNTER_H

#include "counterparameters.h"
#include "countsreading.h"
#include "exchange.h"

#include <QMetaObject>
#include <QString>

#include <array>
#include <optional>

class ControlUnitLink;

// The result of writing one DAC level.
struct LevelWrite
{
    QString command;
    Exchange exchange;
    // Empty when the level is known to have gone out on a connection that
    // stayed up; otherwise why not, in words for the operator.
    QString failure;

    bool isSet() const { return failure.isEmpty(); }
};

// The counter of a control unit, over its link: the commands with their waits
// and what their replies mean. Every front end talks to the counter this way.
class Counter
{
public:
    explicit Counter(ControlUnitLink *link);
    ~Counter();
    Counter(const Counter &) = delete;
    Counter &operator=(const Counter &) = delete;

    ControlUnitLink *link() const { return m_link; }

    // "PARAMS?", with the short wait.
    CounterParameters readParameters(Exchange *exchange = nullptr);
    // "DAC channel,volts". The unit need not answer it, so only a link that is
    // down, or a connection the unit closed instead of answering or partway
    // through its answer, fails it.
    LevelWrite setLevel(int channel, double volts, int waitMs = Wire::shortReplyWaitMs);
    // "DAC 15,level" for the reference level, with the long wait; a level the
    // unit answers "ERR" to is not set either. The sweep, the window's
    // Reference box and the tool's set-reference all write it here.
    LevelWrite setReference(int millivolts);
    // "START tc" with the short wait. failure: why the counter is not known to
    // have started (see commandFailure), empty when it is.
    Exchange start(double timeConstant, QString *failure);
    // Why a command whose answer is not read did not take: it is not known to
    // have gone out on a connection that stayed up (see setLevel), or the unit
    // answered "ERR". Empty when neither.
    QString commandFailure(const QString &command, const Exchange &exchange, int waitMs) const;
    // "START tc" written without waiting for the reply at all: its command id
    // (see ControlUnitLink::lateRefusal), 0 when the link is down.
    quint64 startWithoutWaiting(double timeConstant);
    // "DATA?" with the long wait. A reading that failed carries the reason and
    // the fallback time constant.
    CountsReading readCounts(double fallbackTimeConstant);

    // The last reading readCounts() gave that was valid; none (not valid)
    // before the first.
    const CountsReading &lastValidReading() const { return m_lastValidReading; }
    // The trigger level of each channel as this program last knew the unit to
    // have it, in millivolts: read with "PARAMS?", or written with a "DAC" the
    // unit did not refuse. A level not known is not in levelsKnown.
    const std::array<int, Channels::count> &knownTriggerLevels() const { return m_knownLevels; }
    const std::array<bool, Channels::count> &triggerLevelsKnown() const { return m_levelsKnown; }
    // The reference level (DAC 15) in millivolts as this program last set it
    // with setReference(), which no reply holds: a channel counts the pulses
    // above its trigger level plus it. A level the unit refused, at once or
    // after its wait, or that was never sent, leaves the one before; one whose
    // connection was lost as it went out is not known (nullopt), nor is any
    // before the first written.
    std::optional<int> knownReference() const { return m_reference; }
    // Whether a reference this program wrote may stand on the unit: one was
    // taken, or went out on a connection that was then lost.
    bool isReferenceWritten() const { return m_referenceWritten; }
    // The command id of the last reference written whose refusal may still
    // come after its wait (ControlUnitLink::lateRefusal); 0 when none.
    quint64 referenceCommandId() const { return m_referenceCommandId; }
    // The reference known before that write: the one its refusal leaves.
    std::optional<int> referenceBeforeWrite() const { return m_referenceBefore; }

private:
    QString sendFailure(const Exchange &exchange, int waitMs) const;
    void takeReferenceWrite(const LevelWrite &write, int millivolts);
    void takeLateRefusal(quint64 commandId);

    ControlUnitLink *m_link;
    CountsReading m_lastValidReading;
    std::array<int, Channels::count> m_knownLevels {};
    std::array<bool, Channels::count> m_levelsKnown {};
    std::optional<int> m_reference;
    bool m_referenceWritten = false;
    // The last reference written, and the level known before it, for a
    // refusal of it that comes after its wait.
    quint64 m_referenceCommandId = 0;
    std::optional<int> m_referenceBefore;
    bool m_referenceWrittenBefore = false;
    QMetaObject::Connection m_lateRefusals;
};

#endif // COUNTER_H
