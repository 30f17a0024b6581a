#include "unitcommands.h"
#include "channels.h"
#include "controlunitdiscovery.h"
#include "controlunitlink.h"
#include "counter.h"
#include "invocation.h"
#include "progressline.h"
#include "rowoutput.h"
#include "standardstreams.h"
#include "tabletext.h"

#include <QJsonValue>
#include <QVector>

#include <cstdio>

namespace {

ExitStatus finish(RowOutput *output, ProgressLine *messages, ExitStatus status)
{
    QString error;
    if (output->finish(&error))
        return status;
    messages->message(QStringLiteral("%1 not written: %2").arg(output->name(), error));
    return FileNotWritten;
}

ExitStatus exchangeFailed(const Exchange &exchange)
{
    return exchange.linkUp() ? ReadingsFailed : UnitUnreachable;
}

// "OK" for a level written, or why it was not.
ExitStatus reportLevel(const QString &failure, const Exchange &exchange, ProgressLine *messages)
{
    if (!failure.isEmpty()) {
        messages->message(QStringLiteral("level not set: %1").arg(failure));
        return exchangeFailed(exchange);
    }
    QString error;
    if (!StandardStreams::writeOut("OK\n", &error)) {
        messages->message(QStringLiteral("the level was set, but standard output not written: %1").arg(error));
        return FileNotWritten;
    }
    return Success;
}

} // namespace

namespace UnitCommands {

ExitStatus discover(RowOutput *output, ProgressLine *messages)
{
    ControlUnitDiscovery discovery;
    const QStringList units = discovery.run();
    if (!discovery.failure().isEmpty()) {
        messages->message(discovery.failure());
        return UnitUnreachable;
    }
    if (units.isEmpty()) {
        messages->message(QStringLiteral("no control unit answered"));
        return UnitUnreachable;
    }
    output->begin({ QStringLiteral("Address") }, QByteArray());
    for (const QString &unit : units)
        output->add({ unit }, unit.toLatin1() + '\n');
    return finish(output, messages, Success);
}

ExitStatus params(Counter *counter, RowOutput *output, ProgressLine *messages)
{
    const QStringList columns = Channels::columns(QStringLiteral("TimeConstant"), Channels::triggerColumn);
    Exchange exchange;
    const CounterParameters parameters = counter->readParameters(&exchange);
    if (!parameters.valid) {
        messages->message(QStringLiteral("parameters not read: %1").arg(parameters.failure));
        return exchangeFailed(exchange);
    }
    // A parameter the reply lacks has no value: an empty field, never 0.
    output->begin(columns, TableText::headerLine(columns));
    QVector<QJsonValue> row { parameters.hasTimeConstant ? QJsonValue(parameters.timeConstant) : QJsonValue() };
    for (int channel = 0; channel < Channels::count; ++channel) {
        row << (parameters.hasTriggerLevel[channel] ? QJsonValue(parameters.triggerLevels[channel])
                                                    : QJsonValue());
    }
    output->add(row);
    if (parameters.isComplete())
        return finish(output, messages, Success);
    if (!parameters.missingMembers().isEmpty())
        messages->message(QStringLiteral("the reply holds no number for %1").arg(parameters.missingMembers()));
    if (!parameters.outOfRangeMembers().isEmpty())
        messages->message(QStringLiteral("the reply holds levels out of range: %1").arg(parameters.outOfRangeMembers()));
    return finish(output, messages, ReadingsFailed);
}

// The unit need not answer a level, so only a link that went down, a
// connection closed instead of an answer, or the unit's "ERR" say it was not
// set. Both levels wait as long as the sweep's reference does: the tool ends
// after the command, so an answer later than its wait is never read.
ExitStatus setLevel(Counter *counter, const Invocation &invocation, ProgressLine *messages)
{
    const LevelWrite write = counter->setLevel(invocation.channel, Wire::voltsFromMillivolts(invocation.millivolts),
                                               Wire::longReplyWaitMs);
    return reportLevel(counter->commandFailure(write.command, write.exchange, Wire::longReplyWaitMs), write.exchange,
                       messages);
}

ExitStatus setReference(Counter *counter, const Invocation &invocation, ProgressLine *messages)
{
    const LevelWrite write = counter->setReference(invocation.millivolts);
    return reportLevel(write.failure, write.exchange, messages);
}

} // namespace UnitCommands
