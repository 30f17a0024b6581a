/*
 * Builds the report given when a run's counter was started again on a new connection. compare
 * sorts each channel into changed or unknown by setting the "PARAMS?" reply against the levels the
 * program knew before, and text joins the outcome into one line for the operator.
 */
#include "counterrestart.h"
#include "channels.h"

CounterRestart CounterRestart::compare(const QString &address, double timeConstant,
                                       const CounterParameters &parameters,
                                       const std::array<int, Channels::count> &knownLevels,
                                       const std::array<bool, Channels::count> &levelsKnown)
{
    CounterRestart restart;
    restart.address = address;
    restart.timeConstant = timeConstant;
    restart.parameters = parameters;
    for (int channel = 0; channel < Channels::count; ++channel) {
        const QString name = Channels::triggerMember(channel);
        // A level cannot be compared when the program never knew it, or the reply is not valid or
        // lacks it; a reply that is not valid puts every channel here. Otherwise, a known 250 mV
        // now stated as 50 mV gives "Ref0 50 mV (was 250 mV)".
        if (!levelsKnown[channel] || !parameters.valid || !parameters.hasTriggerLevel[channel])
            restart.unknownLevels << name;
        else if (parameters.triggerLevels[channel] != knownLevels[channel])
            restart.changedLevels << QStringLiteral("%1 %2 mV (was %3 mV)")
                                         .arg(name)
                                         .arg(parameters.triggerLevels[channel])
                                         .arg(knownLevels[channel]);
    }
    return restart;
}

QString CounterRestart::text() const
{
    QString text = QStringLiteral("connection to the control unit at %1 made anew: the counter was started again at %2 s")
                       .arg(address, Wire::numberText(timeConstant));
    if (!parameters.valid)
        text += QStringLiteral("; its parameters could not be read: %1").arg(parameters.failure);
    if (levelsChanged())
        text += QStringLiteral("; trigger levels changed: %1").arg(changedLevels.join(QStringLiteral(", ")));
    // With parameters that are not valid, the unknown list is not repeated, since the read failure
    // already explains it. "As before" is written only when every level was compared and all
    // matched.
    if (!unknownLevels.isEmpty() && parameters.valid)
        text += QStringLiteral("; whether %1 changed cannot be told").arg(unknownLevels.join(QStringLiteral(", ")));
    else if (unknownLevels.isEmpty() && !levelsChanged())
        text += QStringLiteral("; trigger levels as before");
    return text;
}
