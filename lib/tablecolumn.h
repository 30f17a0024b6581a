#ifndef TABLECOLUMN_H
#define TABLECOLUMN_H

#include <QString>
#include <QVector>

// What a table's rows hold for the channels: counts per second, or the counts
// of the gate itself beside the gate's length (--raw), which Poisson
// statistics need. The histogram's bins are counts either way; Counts adds
// the seconds of gate they hold.
enum class RowValues { Rates, Counts };

// A column of one of the program's tables as its metadata describes it: the
// name in the header line, a title for people, the CSV on the Web datatype
// ("number", "integer") and the unit ("s", "mV", "counts per second",
// "counts").
struct TableColumn
{
    QString name;
    QString title;
    QString datatype;
    QString unit;
};

using TableSchema = QVector<TableColumn>;

#endif // TABLECOLUMN_H
