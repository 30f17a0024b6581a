/*
 * Wraps a ControlUnitLink with the counter's commands. Each method sends one command through the
 * link's blocking exchange with the short or long wait, and turns the reply, or its absence, into
 * a result with a failure in words for the operator. Alongside, it keeps what the program last
 * knew of the unit's trigger levels and reference level, updating them from "PARAMS?" replies and
 * "DAC" writes. A reference write remembers its command id and the state before it, so that a
 * refusal the link signals after the wait can undo it.
 */
#include "counter.h"
#include "controlunitlink.h"


Counter::Counter(ControlUnitLink *link)
    : m_link(link)
{
    // The lambda captures this and has no context object, so the connection is not dropped on its
    // own when the Counter goes; the destructor disconnects it so that a later lateRefusal cannot
    // reach a destroyed Counter.
    m_lateRefusals = QObject::connect(link, &ControlUnitLink::lateRefusal,
                                      [this](quint64 commandId, const QString &, const QString &) {
                                          takeLateRefusal(commandId);
                                      });
}

Counter::~Counter()
{
    QObject::disconnect(m_lateRefusals);
}

CounterParameters Counter::readParameters(Exchange *exchange)
{
    const Exchange reply = m_link->exchange(Wire::paramsCommand(), Wire::shortReplyWaitMs);
    if (exchange)
        *exchange = reply;
    CounterParameters parameters = CounterParameters::fromReply(reply.text);
    const QString failure = m_link->failure(reply, Wire::shortReplyWaitMs);
    // A failure from the link outweighs whatever fromReply made of the text, so a reply cut short
    // or never read is never valid.
    if (!failure.isEmpty()) {
        parameters.valid = false;
        parameters.failure = failure;
    } else if (!parameters.valid) {
        parameters.failure = QStringLiteral("%1 (control unit at %2)").arg(parameters.failure, m_link->addressText());
    }
    // Only a valid reading updates the known levels. A channel the reply lacks keeps whatever was
    // known of it before, rather than becoming unknown.
    for (int channel = 0; parameters.valid && channel < Channels::count; ++channel) {
        if (parameters.hasTriggerLevel[channel]) {
            m_knownLevels[channel] = parameters.triggerLevels[channel];
            m_levelsKnown[channel] = true;
        }
    }
    return parameters;
}

LevelWrite Counter::setLevel(int channel, double volts, int waitMs)
{
    LevelWrite write;
    write.command = Wire::dacCommand(channel, volts);
    write.exchange = m_link->exchange(write.command, waitMs);
    write.failure = sendFailure(write.exchange, waitMs);
    // For a channel outside the arrays, the command still goes out but nothing is recorded.
    if (channel >= 0 && channel < Channels::count) {
        // A level the unit may not have taken is known no more.
        m_levelsKnown[channel] = write.isSet() && !Wire::isRefusal(write.exchange.text);
        // Stored even when the level is not known; m_levelsKnown decides whether it means
        // anything.
        m_knownLevels[channel] = Wire::millivoltsFromVolts(volts);
    }
    return write;
}

LevelWrite Counter::setReference(int millivolts)
{
    LevelWrite write = setLevel(Wire::referenceDacChannel, Wire::voltsFromMillivolts(millivolts),
                                Wire::longReplyWaitMs);
    // setLevel's failure ignores "ERR". Replacing it with commandFailure makes a refused reference
    // count as not set before takeReferenceWrite sees it.
    write.failure = commandFailure(write.command, write.exchange, Wire::longReplyWaitMs);
    takeReferenceWrite(write, millivolts);
    return write;
}

// A refusal, or a command that never went out, leaves the unit where it was;
// a connection lost as the command went out leaves it unknown.
void Counter::takeReferenceWrite(const LevelWrite &write, int millivolts)
{
    // Cleared first, so that a refusal arriving later can never roll back to a write older than
    // this one.
    m_referenceCommandId = 0;
    if (write.isSet()) {
        m_referenceBefore = m_reference;
        m_referenceWrittenBefore = m_referenceWritten;
        m_reference = millivolts;
        m_referenceWritten = true;
        m_referenceCommandId = write.exchange.commandId;
    } else if (write.exchange.linkUp() && !Wire::isRefusal(write.exchange.text)) {
        m_reference.reset();
        m_referenceWritten = true;
    }
}

void Counter::takeLateRefusal(quint64 commandId)
{
    // Only the latest reference write can be undone. Id 0 (nothing sent), refusals of other
    // commands and refusals of a superseded reference write are ignored.
    if (commandId == 0 || commandId != m_referenceCommandId)
        return;
    m_referenceCommandId = 0;
    m_reference = m_referenceBefore;
    m_referenceWritten = m_referenceWrittenBefore;
}

QString Counter::commandFailure(const QString &command, const Exchange &exchange, int waitMs) const
{
    const QString failure = sendFailure(exchange, waitMs);
    if (!failure.isEmpty())
        return failure;
    return Exchange::refusal(m_link->addressText(), command, exchange.text);
}

QString Counter::sendFailure(const Exchange &exchange, int waitMs) const
{
    // Any status not listed, such as no answer within the wait, falls to the default and is not a
    // failure: a "DAC" or "START" the unit need not answer is not failed by silence.
    switch (exchange.status) {
    case Exchange::LinkDown:
    case Exchange::Withheld:
    case Exchange::ConnectionLost:
    case Exchange::ClosedPartway:
        return m_link->failure(exchange, waitMs);
    default:
        return QString();
    }
}

Exchange Counter::start(double timeConstant, QString *failure)
{
    // failure is written unconditionally, so the caller must pass a valid pointer.
    const QString command = Wire::startCommand(timeConstant);
    const Exchange exchange = m_link->exchange(command, Wire::shortReplyWaitMs);
    *failure = commandFailure(command, exchange, Wire::shortReplyWaitMs);
    return exchange;
}

quint64 Counter::startWithoutWaiting(double timeConstant)
{
    // Nothing is read here. A refusal comes only through the link's lateRefusal signal, matched
    // against the returned id.
    return m_link->send(Wire::startCommand(timeConstant));
}

CountsReading Counter::readCounts(double fallbackTimeConstant)
{
    const Exchange exchange = m_link->exchange(Wire::dataCommand(), Wire::longReplyWaitMs);
    const QString failure = m_link->failure(exchange, Wire::longReplyWaitMs);
    if (!failure.isEmpty()) {
        // The reply is still read, for its lines in the log.
        CountsReading::fromReply(exchange.text, fallbackTimeConstant);
        return CountsReading::failed(failure, fallbackTimeConstant);
    }
    const CountsReading reading = CountsReading::fromReply(exchange.text, fallbackTimeConstant);
    // A reading that is not valid leaves the earlier one as the last valid reading.
    if (reading.valid)
        m_lastValidReading = reading;
    return reading;
}
