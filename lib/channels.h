#ifndef CHANNELS_H
#define CHANNELS_H

#include <QString>
#include <QStringList>

// The counter's channels, and every name a channel or a histogram bin goes
// by. Everything that lists the channels derives from count.
namespace Channels {

constexpr int count = 4;

// "Channel0": a channel's count in a DATA? reply, and its column in a table.
QString countMember(int channel);
// "Ref0": a channel's trigger level in a PARAMS? reply.
QString triggerMember(int channel);
// "Channel 0": a channel as the window names it (graphs, legends, menus).
QString displayName(int channel);
// A histogram bin counts channel k minus channel k + 1, the last bin its
// channel alone: "Channel 0 - 1", ..., "Channel 3".
QString binName(int bin);
// "channel 0 to 3".
QString rangeText();

} // namespace Channels

#endif // CHANNELS_H
