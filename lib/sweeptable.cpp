#include "sweeptable.h"
#include "channels.h"
#include "tabletext.h"

#include <algorithm>

namespace SweepTable {

QStringList columns()
{
    return Channels::columns(QStringLiteral("Reference"), Channels::countMember);
}

QByteArray headerLine()
{
    return TableText::headerLine(columns());
}

QVector<QJsonValue> rowValues(int level, const CountsReading &reading)
{
    QVector<QJsonValue> values { level };
    for (int channel = 0; channel < Channels::count; ++channel)
        values << reading.rate(channel);
    return values;
}

QByteArray rowLine(int level, const CountsReading &reading)
{
    return TableText::line(rowValues(level, reading));
}

QByteArray fileBytes(const QVector<LevelReading> &levels)
{
    QByteArray bytes = headerLine();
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
