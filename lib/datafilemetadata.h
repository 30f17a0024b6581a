#ifndef DATAFILEMETADATA_H
#define DATAFILEMETADATA_H

#include "runrecord.h"
#include "tablecolumn.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The metadata file of a data file, in the "CSV on the Web" form
// (http://www.w3.org/ns/csvw): the data file's name (url), its dialect (tab,
// CR LF, one header row), each column's name, title, datatype and unit
// ("tavik:unit"), then what the program adds under its own prefix:
// "tavik:rowValues" (rates, counts, or counts beside their gate), and the record of the run
// ("tavik:run") or, for a recording, of each run it holds ("tavik:runs").
// It is written beside the data file, named as it with "-metadata.json" added.
class DataFileMetadata
{
public:
    enum class Format { Table, JsonLines };

    explicit DataFileMetadata(const TableSchema &schema, Format format = Format::Table);

    // A file of one run.
    void setRun(const RunRecord &record);
    // A recording: a record for each run, in the order they were added.
    void addRecordedRun(const RunRecord &record);
    int recordedRunCount() const { return int(m_runs.size()); }
    // A recording added to a file that held heldRuns runs already: their
    // records are kept from the metadata file beside it when that describes
    // them all; else the metadata says how many runs it does not describe
    // ("tavik:earlierRunsNotDescribed").
    void keepEarlierRuns(const QString &dataFileName, int heldRuns);
    // Replaces the record of the last run added (a recording's run that goes on).
    void updateLastRun(const RunRecord &record);

    QJsonObject toJson(const QString &dataFileName) const;
    // The metadata file's bytes for the data file of that name.
    QByteArray bytes(const QString &dataFileName) const;

    // "scan.tsv-metadata.json" for "scan.tsv".
    static QString fileNameFor(const QString &dataFileName);
    // The url of the data file the metadata file of that name describes:
    // "scan.tsv" for ".../scan.tsv-metadata.json"; "-" (standard output) for
    // a name that is not so made.
    static QString dataUrlFor(const QString &metadataFileName);

private:
    TableSchema m_schema;
    Format m_format;
    bool m_recording = false;
    QVector<RunRecord> m_runs;
    // A resumed recording's runs from before, as its metadata file held them.
    QJsonArray m_earlierRuns;
    int m_earlierRunsNotDescribed = 0;
};

#endif // DATAFILEMETADATA_H
