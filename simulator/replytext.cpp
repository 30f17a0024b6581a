/*
 * Builds the simulator's replies as one-line JSON objects: the time constant first, then one
 * member per channel, named by Channels, holding a trigger level or a count.
 */
#include "replytext.h"
#include "channels.h"

QByteArray ReplyText::number(double value)
{
    // Fifteen significant digits in 'g' form, so 0.1 gives "0.1" and 30000 gives "30000".
    return QByteArray::number(value, 'g', 15);
}

QByteArray ReplyText::params(const CounterModel &model)
{
    QByteArray reply = "{\"TimeConst\":" + number(model.timeConstant());
    for (int channel = 0; channel < CounterModel::ChannelCount; ++channel)
        reply += ",\"" + Channels::triggerMember(channel).toLatin1() + "\":" + number(model.triggerLevel(channel));
    return reply + '}';
}

QByteArray ReplyText::data(const GateCounts &counts)
{
    QByteArray reply = "{\"TimeConst\":" + number(counts.timeConstant);
    for (int channel = 0; channel < CounterModel::ChannelCount; ++channel)
        reply += ",\"" + Channels::countMember(channel).toLatin1() + "\":"
                 + QByteArray::number(counts.channel[size_t(channel)]);
    return reply + '}';
}
