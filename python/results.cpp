/*
 * Collects the events of one run into a Result: each valid reading becomes a row across the
 * per-row vectors, each failed one a Failure, and finish adds the closing messages. The tool's own
 * table functions then give the columns, metadata and file bytes, picked by kind.
 */
#include "results.h"
#include "countstable.h"
#include "histogramtable.h"
#include "sweeptable.h"

#include <cmath>
#include <limits>

QString Failure::what() const
{
    // A sweep level of 0 mV still counts as a level; only the -1 of counts and histogram runs
    // falls through to the reading number.
    if (level >= 0)
        return QStringLiteral("level %1 mV").arg(level);
    return QStringLiteral("reading %1").arg(reading);
}

ChannelValues ratesOf(const CountsReading &reading)
{
    ChannelValues rates;
    for (int channel = 0; channel < Channels::count; ++channel)
        rates[channel] = reading.reported[channel] ? reading.rate(channel) : std::numeric_limits<double>::quiet_NaN();
    return rates;
}

ChannelValues countsOf(const CountsReading &reading)
{
    ChannelValues counts;
    for (int channel = 0; channel < Channels::count; ++channel)
        counts[channel] = reading.reported[channel] ? reading.counts[channel] : std::numeric_limits<double>::quiet_NaN();
    return counts;
}

void Result::take(const RunEvent &event)
{
    const CountsReading &reading = event.reading;
    // A failed reading adds to no row vector, so the rows stay one per valid reading.
    if (!reading.valid) {
        failures.push_back({ event.number, event.seconds, kind == RunRequest::Kind::Sweep ? event.level : -1,
                             reading.failure });
        return;
    }
    // These four grow for every valid reading and so keep the length rowCount gives; levels and
    // bins grow only for their own kind.
    seconds.push_back(event.seconds);
    rates.push_back(ratesOf(reading));
    counts.push_back(countsOf(reading));
    gates.push_back(reading.timeConstant);
    switch (kind) {
    case RunRequest::Kind::Counts:
        m_timed.append({ event.seconds, reading });
        break;
    case RunRequest::Kind::Sweep:
        levels.push_back(event.level);
        m_levels.append({ event.level, reading });
        break;
    case RunRequest::Kind::Histogram:
        bins.push_back(event.bins);
        break;
    }
}

// The tool's closing lines, in its order.
void Result::finish(bool wasInterrupted, const RunEnd &runEnd)
{
    interrupted = wasInterrupted;
    end = runEnd;
    // An interrupted run gets only this line, with no end reason or failure summary.
    if (interrupted) {
        messages << QStringLiteral("interrupted; %1 row(s) kept").arg(rowCount());
        return;
    }
    if (!end.endReason.isEmpty())
        messages << end.endReason;
    if (!failures.empty()) {
        // Example: 2 failures of 10 readings, 1 indistinct, gives "2 of 10 readings failed, 1 of
        // them not to be told from a gate before their setting".
        QString summary = QStringLiteral("%1 of %2 readings failed").arg(failures.size()).arg(end.readings);
        if (end.indistinctReadings > 0)
            summary += QStringLiteral(", %1 of them not to be told from a gate before their setting")
                           .arg(end.indistinctReadings);
        messages << summary;
    } else if (end.readings == 0 && end.endReason.isEmpty()) {
        if (end.readAgain > 0)
            messages << QStringLiteral("no reading of this run: the unit's %1 reading(s) all came before a whole "
                                       "gate of theirs had passed since the start")
                            .arg(end.readAgain);
        else
            messages << QStringLiteral("no reading was taken");
    }
}

bool Result::ok() const
{
    return !interrupted && end.endReason.isEmpty() && failures.empty() && end.readings > 0;
}

QStringList Result::columns() const
{
    switch (kind) {
    case RunRequest::Kind::Counts:
        return CountsTable::columns();
    case RunRequest::Kind::Sweep:
        return SweepTable::columns();
    case RunRequest::Kind::Histogram:
        // Histogram, like any value the cases do not name, leaves the switch for the return below.
        break;
    }
    return HistogramTable::columns();
}

DataFileMetadata Result::metadata() const
{
    TableSchema schema;
    switch (kind) {
    case RunRequest::Kind::Counts:
        schema = CountsTable::schema();
        break;
    case RunRequest::Kind::Sweep:
        schema = SweepTable::schema();
        break;
    case RunRequest::Kind::Histogram:
        schema = HistogramTable::schema();
        break;
    }
    DataFileMetadata metadata(schema);
    metadata.setRun(end.record);
    return metadata;
}

QByteArray Result::tableBytes() const
{
    switch (kind) {
    case RunRequest::Kind::Counts:
        return CountsTable::fileBytes(m_timed);
    case RunRequest::Kind::Sweep:
        return SweepTable::fileBytes(m_levels);
    case RunRequest::Kind::Histogram:
        break;
    }
    // The tool's histogram rows: the bars after each reading, not only the last.
    QByteArray bytes = HistogramTable::headerLine();
    // seconds and bins grow together for each histogram reading, so row indexes both.
    for (std::size_t row = 0; row < bins.size(); ++row)
        bytes += HistogramTable::rowLine(seconds[row], QVector<double>(bins[row].begin(), bins[row].end()));
    return bytes;
}
