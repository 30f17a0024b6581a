/*
 * Builds the counts table's column names, header line and rows from one schema, so the saved
 * counts, the run record and the command-line output agree. rowValues gives the seconds, then one
 * value per channel (a rate or a raw count, as asked), and with counts the gate length. fileBytes
 * writes the header and one row per valid reading, and rowCount counts those same readings.
 */
#include "countstable.h"
#include "channels.h"
#include "tabletext.h"

#include <algorithm>

namespace CountsTable {

QStringList columns(RowValues values)
{
    return TableText::columnNames(schema(values));
}

QByteArray headerLine(RowValues values)
{
    return TableText::headerLine(columns(values));
}

TableSchema schema(RowValues values)
{
    // The last argument is true only for Counts, the one case where rowValues puts a value after
    // the channels.
    return TableText::channelSchema({ QStringLiteral("Seconds"), QStringLiteral("Seconds since Start"),
                                      QStringLiteral("number"), QStringLiteral("s") },
                                    Channels::countMember, Channels::displayName, TableText::channelUnit(values),
                                    values == RowValues::Counts);
}

QVector<QJsonValue> rowValues(double seconds, const CountsReading &reading, RowValues values)
{
    QVector<QJsonValue> row { seconds };
    for (int channel = 0; channel < Channels::count; ++channel) {
        // A channel the reading did not report becomes null rather than zero, so a missing count
        // is never read as none counted.
        const double value = values == RowValues::Rates ? reading.rate(channel) : reading.counts[channel];
        row << (reading.reported[channel] ? QJsonValue(value) : QJsonValue());
    }
    if (values == RowValues::Counts)
        row << reading.timeConstant;
    return row;
}

// Always rates: the values argument is left at its default.
QByteArray rowLine(double seconds, const CountsReading &reading)
{
    return TableText::line(rowValues(seconds, reading));
}

QByteArray fileBytes(const QVector<TimedReading> &readings)
{
    QByteArray bytes = headerLine();
    for (const TimedReading &taken : readings) {
        // Failed readings are skipped here, so the row count equals rowCount for the same vector.
        if (taken.reading.valid)
            bytes += rowLine(taken.seconds, taken.reading);
    }
    return bytes;
}

int rowCount(const QVector<TimedReading> &readings)
{
    return int(std::count_if(readings.cbegin(), readings.cend(),
                             [](const TimedReading &taken) { return taken.reading.valid; }));
}

} // namespace CountsTable
