/*
 * Turns a RunRecord into the JSON metadata of a run's data file. The helpers write an unknown
 * level or an invalid moment as JSON null, and momentText writes each moment with an explicit
 * numeric offset. noteStatedTimeConstant adds each time constant only the first time it is stated,
 * in that order. toJson writes every field, adding the sweep plan, the added-up flag and the
 * plateaus only when the run has them.
 */
#include "runrecord.h"
#include "channels.h"

#include <QJsonArray>

#include <cstdlib>

namespace {

QJsonValue levelValue(int millivolts, bool known)
{
    // Null rather than a number, so an unknown level is never read as 0 mV.
    return known ? QJsonValue(millivolts) : QJsonValue();
}

QJsonObject levelsObject(const std::array<int, Channels::count> &levels, const std::array<bool, Channels::count> &known)
{
    QJsonObject object;
    // One key per channel, named by Channels::triggerColumn, so every channel appears even when
    // its level is unknown.
    for (int channel = 0; channel < Channels::count; ++channel)
        object.insert(Channels::triggerColumn(channel), levelValue(levels[channel], known[channel]));
    return object;
}

QJsonValue momentValue(const QDateTime &moment)
{
    return moment.isValid() ? QJsonValue(RunRecord::momentText(moment)) : QJsonValue();
}

} // namespace

void RunRecord::noteStatedTimeConstant(double seconds)
{
    // The comparison is exact, so values that differ only in their last bits are listed as
    // distinct.
    if (!timeConstantsStated.contains(seconds))
        timeConstantsStated.append(seconds);
}

QString RunRecord::momentText(const QDateTime &moment)
{
    // Qt writes "Z" for UTC; the offset is written out in every zone alike.
    const int offsetMinutes = moment.offsetFromUtc() / 60;
    // offsetFromUtc is in seconds; the division truncates toward zero and the sign is written
    // apart from the digits, so an offset of -5400 s gives -90 minutes and "-01:30", and UTC gives
    // "+00:00".
    const int minutes = std::abs(offsetMinutes);
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject RunRecord::toJson() const
{
    QJsonObject record {
        { QStringLiteral("kind"), kind },
        { QStringLiteral("program"), program },
        { QStringLiteral("version"), version },
        { QStringLiteral("unitAddress"), address },
        { QStringLiteral("start"), momentValue(start) },
        { QStringLiteral("end"), momentValue(end) },
        { QStringLiteral("timeConstantAsked"), timeConstantAsked },
        { QStringLiteral("triggerLevelsAtStart"), levelsObject(triggerLevels, triggerLevelsKnown) },
        { QStringLiteral("referenceAtStart"), levelValue(reference, referenceKnown) },
        { QStringLiteral("readingsTaken"), readingsTaken },
        { QStringLiteral("readingsFailed"), readingsFailed },
        { QStringLiteral("readingsReadAgain"), readingsReadAgain },
    };
    QJsonArray stated;
    // Written in the order the unit first stated them.
    for (const double seconds : timeConstantsStated)
        stated.append(seconds);
    record.insert(QStringLiteral("timeConstantsStated"), stated);
    QJsonArray changes;
    for (const LevelChange &change : levelChanges)
        changes.append(QJsonObject { { QStringLiteral("at"), momentValue(change.at) },
                                     { QStringLiteral("triggerLevels"),
                                       levelsObject(change.triggerLevels, change.known) } });
    record.insert(QStringLiteral("levelChanges"), changes);
    // The plan is written as its bounds, step and level count, not as a list of its levels.
    if (hasPlan)
        record.insert(QStringLiteral("sweepPlan"), QJsonObject { { QStringLiteral("start"), plan.start },
                                                                 { QStringLiteral("stop"), plan.stop },
                                                                 { QStringLiteral("step"), plan.step },
                                                                 { QStringLiteral("levels"), plan.levelCount() } });
    if (hasCumulative)
        record.insert(QStringLiteral("binsAddedUp"), cumulative);
    // Plateaus are left out entirely when there are none.
    if (!plateaus.isEmpty())
        record.insert(QStringLiteral("plateaus"), plateaus);
    return record;
}
