#ifndef CHANNELS_H
#define CHANNELS_H

#include <QString>
#include <QStringList>

// The counter's channels, and every name a channel or a histogram bin goes
// by. Everything that lists the channels derives from count.
namespace Channels {

constexpr int count = 4;

// "Channel": what a channel's count is named by in a DATA? reply.
QString countMemberStem();
// "Ref": what a channel's trigger level is named by in a PARAMS? reply.
QString triggerMemberStem();
// "Channel0": a channel's count in a DATA? reply, and its column in a table.
QString countMember(int channel);
// "Ref0": a channel's trigger level in a PARAMS? reply.
QString triggerMember(int channel);
// "Trigger0": a channel's trigger level as a column of the tool's parameters.
QString triggerColumn(int channel);
// "Bin0": a histogram bin as a column of a table.
QString binColumn(int bin);
// "Channel 0": a channel as the window names it (graphs, legends, menus).
QString displayName(int channel);
// A histogram bin counts channel k minus channel k + 1, the last bin its
// channel alone: "Channel 0 - 1", ..., "Channel 3".
QString binName(int bin);
// "channel 0 to 3".
QString rangeText();
// "four": the count in words, for texts that spell it out.
QString countText();

// A first column, then one named by name for each channel (or bin).
QStringList columns(const QString &first, QString (*name)(int));

} // namespace Channels

#endif // CHANNELS_H
