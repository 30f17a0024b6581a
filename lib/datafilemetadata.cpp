/*
 * Builds the metadata JSON that sits beside a data file. A file of one run gets a single record
 * from setRun. A recording gathers records with addRecordedRun and updateLastRun. When a recording
 * is resumed, keepEarlierRuns reads the existing metadata file and keeps its run records only if
 * they account for every run the data file already holds. toJson then writes the columns, the url,
 * the dialect or the JSON-lines note, and either "tavik:run" or the "tavik:runs" array, with the
 * earlier runs first.
 */
#include "datafilemetadata.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// The data file's name as a URL relative to the metadata file beside it:
// "run%20%233.tsv" for "run #3.tsv", so that "#" or "?" start no fragment
// or query of it.
QString urlOf(const QString &dataFileName)
{
    // Only the file name is kept, because the metadata sits in the same directory; metadataBeside
    // compares against this same text.
    return QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(dataFileName).fileName()));
}

const QString metadataSuffix = QStringLiteral("-metadata.json");

QJsonObject columnObject(const TableColumn &column)
{
    return QJsonObject { { QStringLiteral("name"), column.name },
                         { QStringLiteral("titles"), column.title },
                         { QStringLiteral("datatype"), column.datatype },
                         { QStringLiteral("tavik:unit"), column.unit } };
}

QJsonObject tableDialect()
{
    return QJsonObject { { QStringLiteral("delimiter"), QStringLiteral("\t") },
                         { QStringLiteral("lineTerminators"), QJsonArray { QStringLiteral("\r\n") } },
                         { QStringLiteral("header"), true },
                         { QStringLiteral("headerRowCount"), 1 } };
}

// What the channels' columns hold, as their units and a gate column say.
QString rowValuesText(const TableSchema &schema)
{
    // With an empty name, any column with that unit matches; otherwise the column must also have
    // that name.
    const auto has = [&schema](const QString &name, const QString &unit) {
        return std::any_of(schema.cbegin(), schema.cend(), [&](const TableColumn &column) {
            return (name.isEmpty() || column.name == name) && column.unit == unit;
        });
    };
    // Rates are checked first, so a schema with any "counts per second" column counts as rates
    // even if it also has a Gate column.
    if (has(QString(), QStringLiteral("counts per second")))
        return QStringLiteral("counts per second");
    if (has(QStringLiteral("Gate"), QStringLiteral("s")))
        return QStringLiteral("counts, beside the seconds of gate they were counted in (\"Gate\")");
    return QStringLiteral("counts, added up over the readings' gates (see \"tavik:run\")");
}

// What the metadata file beside dataFileName says; empty when there is none
// or it cannot be read, or it describes another file.
QJsonObject metadataBeside(const QString &dataFileName)
{
    QFile file(dataFileName + metadataSuffix);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    const QJsonObject metadata = QJsonDocument::fromJson(file.readAll()).object();
    // A file that does not parse gives an empty object, and one left from a differently named data
    // file fails the url check; either way the result is empty.
    if (metadata.value(QStringLiteral("url")).toString() != urlOf(dataFileName))
        return QJsonObject();
    return metadata;
}

} // namespace

DataFileMetadata::DataFileMetadata(const TableSchema &schema, Format format)
    : m_schema(schema),
      m_format(format)
{
}

void DataFileMetadata::setRun(const RunRecord &record)
{
    // Leaves recording mode and drops any earlier records, so toJson writes a lone "tavik:run".
    m_recording = false;
    m_runs = { record };
}

void DataFileMetadata::addRecordedRun(const RunRecord &record)
{
    m_recording = true;
    m_runs.append(record);
}

void DataFileMetadata::keepEarlierRuns(const QString &dataFileName, int heldRuns)
{
    m_recording = true;
    m_earlierRuns = QJsonArray();
    // The count is set before any check, so every early return leaves all held runs marked as not
    // described.
    m_earlierRunsNotDescribed = heldRuns;
    if (heldRuns <= 0)
        return;
    const QJsonObject earlier = metadataBeside(dataFileName);
    const QJsonArray runs = earlier.value(QStringLiteral("tavik:runs")).toArray();
    const int notDescribed = earlier.value(QStringLiteral("tavik:earlierRunsNotDescribed")).toInt();
    const auto isRecord = [](const QJsonValue &run) { return run.isObject(); };
    // The records are kept only when they add up to the runs held. Example: 3 held, 2 records and
    // 1 not described gives 2+1=3, so they are kept. With 2 records and no count, 2≠3, so nothing
    // is kept and all 3 are not described. A missing count reads as 0.
    const bool describesThem = notDescribed >= 0 && runs.size() + notDescribed == heldRuns
                               && std::all_of(runs.begin(), runs.end(), isRecord);
    if (!describesThem)
        return;
    m_earlierRuns = runs;
    m_earlierRunsNotDescribed = notDescribed;
}

void DataFileMetadata::updateLastRun(const RunRecord &record)
{
    // With no run added yet, this adds the record instead of replacing one.
    if (m_runs.isEmpty())
        m_runs.append(record);
    else
        m_runs.last() = record;
}

QJsonObject DataFileMetadata::toJson(const QString &dataFileName) const
{
    QJsonArray columns;
    for (const TableColumn &column : m_schema)
        columns.append(columnObject(column));
    QJsonObject metadata { { QStringLiteral("@context"), QStringLiteral("http://www.w3.org/ns/csvw") },
                           { QStringLiteral("url"), urlOf(dataFileName) },
                           { QStringLiteral("tableSchema"), QJsonObject { { QStringLiteral("columns"), columns } } },
                           { QStringLiteral("tavik:rowValues"), rowValuesText(m_schema) } };
    if (m_format == Format::Table)
        metadata.insert(QStringLiteral("dialect"), tableDialect());
    else
        metadata.insert(QStringLiteral("tavik:format"), QStringLiteral("JSON lines: one object per row"));
    // A recording lists the earlier runs first, then its own in the order they were added, under
    // "tavik:runs" even when there are none.
    if (m_recording) {
        QJsonArray runs = m_earlierRuns;
        for (const RunRecord &run : m_runs)
            runs.append(run.toJson());
        metadata.insert(QStringLiteral("tavik:runs"), runs);
        // Written only when some runs are not described, so a fully described file has no such
        // key.
        if (m_earlierRunsNotDescribed > 0)
            metadata.insert(QStringLiteral("tavik:earlierRunsNotDescribed"), m_earlierRunsNotDescribed);
    } else if (!m_runs.isEmpty()) {
        // For a single-run file with no record set, no run key is written at all.
        metadata.insert(QStringLiteral("tavik:run"), m_runs.first().toJson());
    }
    return metadata;
}

QByteArray DataFileMetadata::bytes(const QString &dataFileName) const
{
    return QJsonDocument(toJson(dataFileName)).toJson(QJsonDocument::Indented);
}

QString DataFileMetadata::fileNameFor(const QString &dataFileName)
{
    // The same name that metadataBeside opens.
    return dataFileName + metadataSuffix;
}

QString DataFileMetadata::dataUrlFor(const QString &metadataFileName)
{
    const QString name = QFileInfo(metadataFileName).fileName();
    // The name must be longer than the suffix, so a bare "-metadata.json" gives "-". Example:
    // "scan.tsv-metadata.json" minus its 14-character suffix is "scan.tsv".
    if (name.endsWith(metadataSuffix) && name.size() > metadataSuffix.size())
        return name.left(name.size() - metadataSuffix.size());
    return QStringLiteral("-");
}
