#include "histogramtable.h"
#include "channels.h"
#include "tabletext.h"

namespace HistogramTable {

QStringList columns()
{
    return Channels::columns(QStringLiteral("Seconds"), Channels::binColumn);
}

QByteArray headerLine()
{
    return TableText::headerLine(columns());
}

QVector<QJsonValue> rowValues(double seconds, const QVector<double> &heights)
{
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
    return headerLine() + rowLine(seconds, heights);
}

} // namespace HistogramTable
