/*
 * Builds the control unit's command texts and judges its replies: whether a command is always
 * answered, whether an acknowledgement refuses, and whether a reply is counts sent unasked rather
 * than the answer. The reply checks look at the text first and parse the JSON only when a count
 * member appears in it.
 */
#include "wire.h"
#include "reply.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Wire {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

QString numberText(double value)
{
    return QStringLiteral("%1").arg(value);
}

double voltsFromMillivolts(int millivolts)
{
    return millivolts / 1000.0;
}

int millivoltsFromVolts(double volts)
{
    // Adding a half and flooring rounds halves up: 250.5 mV gives 251, -250.5 gives -250.
    const double millivolts = std::floor(volts * 1000.0 + 0.5);
    // NaN fails both comparisons below, so it has to be caught before them.
    if (std::isnan(millivolts))
        return 0;
    if (millivolts >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (millivolts <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(millivolts);
}

QString paramsCommand()
{
    return QStringLiteral("PARAMS?\r\n");
}

QString dataCommand()
{
    return QStringLiteral("DATA?");
}

QString startCommand(double timeConstant)
{
    return QStringLiteral("START %1").arg(numberText(timeConstant));
}

QString dacCommand(int channel, double volts)
{
    return QStringLiteral("DAC %1,%2").arg(channel).arg(numberText(volts));
}

bool isAlwaysAnswered(const QString &command)
{
    return command == paramsCommand() || command == dataCommand();
}

QString refusalText()
{
    return QStringLiteral("ERR");
}

bool isRefusal(const QString &acknowledgement)
{
    const QString text = acknowledgement.trimmed();
    // An empty acknowledgement is not a refusal; "E" and "ER" are, being starts of "ERR", while
    // "ERROR" is not.
    return !text.isEmpty() && refusalText().startsWith(text);
}

bool mayBeUnaskedData(const QString &command, const QString &replyStart)
{
    return command != dataCommand() && replyStart.trimmed().startsWith(QLatin1Char('{'))
           && !replyStart.contains(QLatin1Char('"') + Channels::triggerMemberStem());
}

bool isUnaskedData(const QString &command, const QString &reply)
{
    if (command == dataCommand() || !reply.trimmed().startsWith(QLatin1Char('{'))
        || !reply.contains(QLatin1Char('"') + Channels::countMemberStem()))
        return false;
    const Reply object = Reply::read(reply);
    bool hasCounts = false;
    for (int channel = 0; channel < Channels::count; ++channel) {
        // An object answering PARAMS? may hold counts too; any trigger member marks it as the
        // answer.
        if (command == paramsCommand() && object.has(Channels::triggerMember(channel)))
            return false;
        hasCounts = hasCounts || object.hasNumber(Channels::countMember(channel));
    }
    return hasCounts;
}

} // namespace Wire
