/*
 * Formats the program's tab-separated tables: number text, data lines, header lines, and the
 * schema of channel tables that the per-table namespaces build on.
 */
#include "tabletext.h"
#include "channels.h"

namespace TableText {

namespace {

constexpr int usualPrecision = 6;
// Seventeen significant digits hold every double exactly.
constexpr int exactPrecision = 17;

} // namespace

QString exactNumberText(double value)
{
    // Values that are not finite skip the search and take the usual precision.
    if (!qIsFinite(value))
        return QString::number(value, 'g', usualPrecision);
    // Example: 1234567 at six digits is 1.23457e+06, which reads back as another double; at seven
    // it is 1234567 and is returned.
    for (int precision = usualPrecision; precision < exactPrecision; ++precision) {
        const QString text = QString::number(value, 'g', precision);
        if (text.toDouble() == value)
            return text;
    }
    return QString::number(value, 'g', exactPrecision);
}

QByteArray line(const QVector<QJsonValue> &values, const QByteArray &lineEnd)
{
    QStringList fields;
    for (const QJsonValue &value : values) {
        // An int put in a QJsonValue is a double too, so a level of 250 comes out as 250.
        if (value.isDouble())
            fields << exactNumberText(value.toDouble());
        else
            fields << value.toString();
    }
    return fields.join(QLatin1Char('\t')).toUtf8() + lineEnd;
}

QByteArray headerLine(const QStringList &columns)
{
    // The header ends in CR LF like the default lineEnd of line.
    return columns.join(QLatin1Char('\t')).toLatin1() + "\r\n";
}

TableSchema channelSchema(const TableColumn &first, QString (*name)(int), QString (*title)(int), const QString &unit,
                          bool withGate)
{
    TableSchema schema { first };
    // Each channel column's title carries the unit, a title followed by ", counts per second" for
    // rates.
    for (int channel = 0; channel < Channels::count; ++channel)
        schema.append({ name(channel), title(channel) + QStringLiteral(", ") + unit, QStringLiteral("number"), unit });
    if (withGate)
        schema.append({ QStringLiteral("Gate"), QStringLiteral("Gate length"), QStringLiteral("number"),
                        QStringLiteral("s") });
    return schema;
}

QString channelUnit(RowValues values)
{
    return values == RowValues::Rates ? QStringLiteral("counts per second") : QStringLiteral("counts");
}

QStringList columnNames(const TableSchema &schema)
{
    QStringList names;
    for (const TableColumn &column : schema)
        names << column.name;
    return names;
}

} // namespace TableText
