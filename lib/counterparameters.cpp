/*
 * Parses a "PARAMS?" reply into CounterParameters: the time constant, and each channel's trigger
 * level converted from volts to millivolts. Each value carries flags saying whether it is present,
 * missing or out of range. A reply counts as valid when it holds at least one usable parameter.
 * Callers therefore use isComplete and the two member-name lists to tell a partial reading from a
 * full one.
 */
#include "counterparameters.h"
#include "channels.h"
#include "reply.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString timeConstantName = QStringLiteral("TimeConst");

// Whether volts, rounded to millivolts, fit the program's millivolt count.
bool fitsMillivolts(double volts)
{
    // For example, 2147483.647 V rounds to 2147483647 mV, which fits an int, while 2147483.648 V
    // rounds one past it and does not. NaN fails the comparison, so it does not fit either.
    return std::abs(std::floor(volts * 1000.0 + 0.5)) <= double(std::numeric_limits<int>::max());
}

} // namespace

CounterParameters CounterParameters::fromReply(const QString &text)
{
    CounterParameters parameters;
    const Reply reply = Reply::read(text);
    if (!reply.isUsable()) {
        parameters.failure = reply.failure();
        return parameters;
    }
    parameters.hasTimeConstant = reply.hasNumber(timeConstantName);
    // The number is taken even when the member is absent; only hasTimeConstant says whether it is
    // real.
    parameters.timeConstant = reply.number(timeConstantName);
    bool anyTriggerLevel = false;
    for (int channel = 0; channel < Channels::count; ++channel) {
        const QString name = Channels::triggerMember(channel);
        const double volts = reply.number(name);
        // A level that would overflow is flagged and never stored, so millivoltsFromVolts never
        // sees it.
        parameters.triggerLevelOutOfRange[channel] = reply.hasNumber(name) && !fitsMillivolts(volts);
        parameters.hasTriggerLevel[channel] = reply.hasNumber(name) && !parameters.triggerLevelOutOfRange[channel];
        if (parameters.hasTriggerLevel[channel])
            parameters.triggerLevels[channel] = Wire::millivoltsFromVolts(volts);
        anyTriggerLevel = anyTriggerLevel || parameters.hasTriggerLevel[channel];
    }
    // For example, a reply holding only Ref1 = 1e300 has no time constant and no usable level, so
    // it fails, with Ref1 named as out of range.
    if (!parameters.hasTimeConstant && !anyTriggerLevel) {
        const QString outOfRange = parameters.outOfRangeMembers();
        parameters.failure = outOfRange.isEmpty()
                                 ? QStringLiteral("the reply holds no parameters")
                                 : QStringLiteral("the reply holds no parameters but levels out of range: %1").arg(outOfRange);
        return parameters;
    }
    parameters.valid = true;
    return parameters;
}

bool CounterParameters::isComplete() const
{
    return hasTimeConstant && std::all_of(hasTriggerLevel.cbegin(), hasTriggerLevel.cend(), [](bool has) { return has; });
}

QString CounterParameters::missingMembers() const
{
    QStringList names;
    if (!hasTimeConstant)
        names << timeConstantName;
    for (int channel = 0; channel < Channels::count; ++channel) {
        // Out-of-range levels are left out here, so each member appears in at most one of the two
        // lists.
        if (!hasTriggerLevel[channel] && !triggerLevelOutOfRange[channel])
            names << Channels::triggerMember(channel);
    }
    return names.join(QStringLiteral(", "));
}

QString CounterParameters::outOfRangeMembers() const
{
    QStringList names;
    for (int channel = 0; channel < Channels::count; ++channel) {
        if (triggerLevelOutOfRange[channel])
            names << Channels::triggerMember(channel);
    }
    return names.join(QStringLiteral(", "));
}
