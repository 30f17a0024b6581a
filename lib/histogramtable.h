#ifndef HISTOGRAMTABLE_H
#define HISTOGRAMTABLE_H

#include "tablecolumn.h"

#include <QByteArray>
#include <QJsonValue>
#include <QStringList>
#include <QVector>

// The histogram's table: the seconds since Start of a reading, then the four
// bins as the bars stand after it (channel k minus channel k + 1, and channel
// 3), the shape of CountsTable. The tool writes a row per reading; the
// window saves the row of the bars it shows.
namespace HistogramTable {

// "Seconds", "Bin0" ... "Bin3"; with RowValues::Counts, "Gate" after them.
// The bins are counts of the gates either way, added up or the last alone.
QStringList columns(RowValues values = RowValues::Rates);
QByteArray headerLine(RowValues values = RowValues::Rates);
// The columns as the metadata describes them.
TableSchema schema(RowValues values = RowValues::Rates);

QVector<QJsonValue> rowValues(double seconds, const QVector<double> &heights);
// A row of bars, then the seconds of gate they hold.
QVector<QJsonValue> gatedRowValues(double seconds, const QVector<double> &heights, double gateSeconds);
QByteArray rowLine(double seconds, const QVector<double> &heights);
// The header and the row of the bars after the reading at seconds.
QByteArray fileBytes(double seconds, const QVector<double> &heights);

} // namespace HistogramTable

#endif // HISTOGRAMTABLE_H
