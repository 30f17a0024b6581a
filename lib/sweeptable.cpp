/*
 * Turns a sweep's level readings into the tab-separated sweep table: the column schema, the
 * header, one row per level and the whole file. Every function builds on schema, so the header,
 * the rows and the metadata keep the same column order.
 */
#include "sweeptable.h"
#include "channels.h"
#include "tabletext.h"

#include <algorithm>

namespace SweepTable {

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
    // The gate column is added only for Counts, as rowValues appends the gate only then.
    return TableText::channelSchema({ QStringLiteral("Reference"), QStringLiteral("Reference level"),
                                      QStringLiteral("integer"), QStringLiteral("mV") },
                                    Channels::countMember, Channels::displayName, TableText::channelUnit(values),
                                    values == RowValues::Counts);
}

QVector<QJsonValue> rowValues(int level, const CountsReading &reading, RowValues values)
{
    QVector<QJsonValue> row { level };
    for (int channel = 0; channel < Channels::count; ++channel)
        row << (values == RowValues::Rates ? reading.rate(channel) : reading.counts[channel]);
    if (values == RowValues::Counts)
        row << reading.timeConstant;
    return row;
}

QByteArray rowLine(int level, const CountsReading &reading)
{
    return TableText::line(rowValues(level, reading));
}

QByteArray fileBytes(const QVector<LevelReading> &levels)
{
    QByteArray bytes = headerLine();
    // Failed readings are skipped, and rowCount counts the same valid readings, so it equals the
    // rows written here.
    for (const LevelReading &measured : levels) {
        if (measured.reading.valid)
            bytes += rowLine(measured.level, measured.reading);
    }
    return bytes;
}

int rowCount(const QVector<LevelReading> &levels)
{
    return int(std::count_if(levels.cbegin(), levels.cend(),
                             [](const LevelReading &measured) { return measured.reading.valid; }));
}

} // namespace SweepTable
