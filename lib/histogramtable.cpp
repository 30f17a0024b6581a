/*
 * Builds the histogram table's header and rows through TableText. schema gives a Seconds column
 * and one column per bin; columns and headerLine are derived from it. rowValues, rowLine and
 * fileBytes write the values in the same order.
 */
#include "histogramtable.h"
#include "channels.h"
#include "tabletext.h"

namespace HistogramTable {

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
    return TableText::channelSchema({ QStringLiteral("Seconds"), QStringLiteral("Seconds since Start"),
                                      QStringLiteral("number"), QStringLiteral("s") },
                                    Channels::binColumn, Channels::binName, QStringLiteral("counts"),
                                    values == RowValues::Counts);
}

QVector<QJsonValue> gatedRowValues(double seconds, const QVector<double> &heights, double gateSeconds)
{
    // The gate goes last, after the four bins, where the Counts schema puts its extra column.
    return rowValues(seconds, heights) << gateSeconds;
}

QVector<QJsonValue> rowValues(double seconds, const QVector<double> &heights)
{
    // Seconds first, then the heights in channel order, matching the schema's columns.
    QVector<QJsonValue> values { seconds };
    for (const double height : heights)
        values << height;
    return values;
}

QByteArray rowLine(double seconds, const QVector<double> &heights)
{
    return TableText::line(rowValues(seconds, heights));
}

QByteArray fileBytes(double seconds, const QVector<double> &heights)
{
    // The header has the default Rates columns, so the row carries no gate value.
    return headerLine() + rowLine(seconds, heights);
}

} // namespace HistogramTable
