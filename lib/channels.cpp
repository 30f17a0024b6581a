/*
 * Builds every name a channel or histogram bin goes by, each from its index or from count, so no
 * caller spells one out itself.
 */
#include "channels.h"

namespace Channels {

QString countMemberStem()
{
    return QStringLiteral("Channel");
}

QString triggerMemberStem()
{
    return QStringLiteral("Ref");
}

QString countMember(int channel)
{
    return countMemberStem() + QString::number(channel);
}

QString triggerMember(int channel)
{
    return triggerMemberStem() + QString::number(channel);
}

QString triggerColumn(int channel)
{
    return QStringLiteral("Trigger%1").arg(channel);
}

QString binColumn(int bin)
{
    return QStringLiteral("Bin%1").arg(bin);
}

QString displayName(int channel)
{
    return QStringLiteral("Channel %1").arg(channel);
}

QString binName(int bin)
{
    // The last bin has no next channel to subtract, so it takes its channel's own name: with count
    // 4, bin 3 gives "Channel 3", bin 1 gives "Channel 1 - 2".
    if (bin == count - 1)
        return displayName(bin);
    return QStringLiteral("Channel %1 - %2").arg(bin).arg(bin + 1);
}

QString rangeText()
{
    return QStringLiteral("channel 0 to %1").arg(count - 1);
}

QString countText()
{
    static const char *const words[] = { "no",  "one", "two",   "three",  "four",  "five",  "six",
                                         "seven", "eight", "nine", "ten", "eleven", "twelve" };
    // Words cover 0 to 12 only; count 4 gives "four", while 13 or more falls back to digits.
    if (count >= 0 && count < int(sizeof words / sizeof *words))
        return QString::fromLatin1(words[count]);
    return QString::number(count);
}

QStringList columns(const QString &first, QString (*name)(int))
{
    // columns("Time", binColumn) gives Time, Bin0, Bin1, Bin2, Bin3 with count 4.
    QStringList names { first };
    for (int channel = 0; channel < count; ++channel)
        names << name(channel);
    return names;
}

} // namespace Channels
