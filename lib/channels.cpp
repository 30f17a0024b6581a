#include "channels.h"

namespace Channels {

QString countMember(int channel)
{
    return QStringLiteral("Channel%1").arg(channel);
}

QString triggerMember(int channel)
{
    return QStringLiteral("Ref%1").arg(channel);
}

QString displayName(int channel)
{
    return QStringLiteral("Channel %1").arg(channel);
}

QString binName(int bin)
{
    if (bin == count - 1)
        return displayName(bin);
    return QStringLiteral("Channel %1 - %2").arg(bin).arg(bin + 1);
}

QString rangeText()
{
    return QStringLiteral("channel 0 to %1").arg(count - 1);
}

} // namespace Channels
