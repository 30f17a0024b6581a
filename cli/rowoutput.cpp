/*
 * Turns a command's rows into table lines or compact JSON lines, and either writes them to
 * standard output at once or gathers them for a file that finish() writes whole, with its
 * metadata. describeRows and setMetadata decide which metadata files exist and what they hold.
 * begin must come before add so that JSON rows have their keys. A refusal by standard output is
 * kept in m_failure: later rows are dropped and finish reports it.
 */
#include "rowoutput.h"
#include "atomicfile.h"
#include "filetarget.h"
#include "standardstreams.h"
#include "tabletext.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>

RowOutput::RowOutput(Format format, const QString &fileName)
    : m_format(format),
      m_fileName(fileName)
{
}

void RowOutput::describeRows(const QString &metadataFile)
{
    m_described = true;
    m_metadataFile = metadataFile;
}

QString RowOutput::besideFileName() const
{
    // Only a plain output file gets metadata beside it; a pipe, a device or standard output gets
    // none here, even when described.
    return m_described && writesPlainFile() ? DataFileMetadata::fileNameFor(m_fileName) : QString();
}

QString RowOutput::elsewhereFileName() const
{
    if (!m_described || m_metadataFile.isEmpty())
        return QString();
    const QString beside = besideFileName();
    // A --metadata name that equals the beside name, or is another path to the same file, is
    // dropped so that one file is not written twice.
    if (!beside.isEmpty() && (m_metadataFile == beside || FileTarget::isSameFile(m_metadataFile, beside)))
        return QString();
    return m_metadataFile;
}

QStringList RowOutput::metadataFileNames() const
{
    QStringList names;
    // Beside first, then elsewhere; an empty name is skipped, so the list holds zero, one or two
    // names.
    for (const QString &name : { besideFileName(), elsewhereFileName() }) {
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

void RowOutput::setMetadata(const DataFileMetadata &metadata)
{
    // Rows on standard output have no file name to record, so the data is named from the elsewhere
    // metadata file through dataUrlFor.
    const QString dataName = m_fileName.isEmpty() ? DataFileMetadata::dataUrlFor(elsewhereFileName()) : m_fileName;
    m_metadataBytes = metadata.bytes(dataName);
    m_hasMetadata = true;
}

bool RowOutput::checkWritable(QString *error) const
{
    QString reason;
    if (!m_fileName.isEmpty() && !AtomicFile::canWrite(m_fileName, &reason)) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(m_fileName, reason);
        return false;
    }
    for (const QString &metadataName : metadataFileNames()) {
        if (!AtomicFile::canWrite(metadataName, &reason)) {
            *error = QStringLiteral("%1 cannot be written: %2").arg(metadataName, reason);
            return false;
        }
    }
    return true;
}

void RowOutput::begin(const QStringList &columns, const QByteArray &tableHeader)
{
    m_columns = columns;
    if (m_format == Format::Table)
        put(tableHeader);
}

void RowOutput::add(const QVector<QJsonValue> &values)
{
    add(values, TableText::line(values));
}

void RowOutput::add(const QVector<QJsonValue> &values, const QByteArray &tableLine)
{
    ++m_rows;
    if (m_format == Format::Table) {
        put(tableLine);
        return;
    }
    QJsonObject row;
    // Only columns present in both lists are used: columns a, b, c with values 1, 2 give
    // {"a":1,"b":2}, and extra values are dropped.
    for (int column = 0; column < m_columns.size() && column < values.size(); ++column)
        row.insert(m_columns[column], values[column]);
    put(QJsonDocument(row).toJson(QJsonDocument::Compact) + '\n');
}

// The metadata asked for elsewhere is written before the file and the one
// beside it: should it fail, the existing file is kept.
bool RowOutput::finish(QString *error)
{
    const QString elsewhere = m_hasMetadata ? elsewhereFileName() : QString();
    if (!m_fileName.isEmpty()) {
        // Set before each write so that a failure leaves failedName naming what was being written;
        // writeWithMetadata updates it through the pointer.
        m_failedName = elsewhere;
        if (!elsewhere.isEmpty() && !AtomicFile::write(elsewhere, m_metadataBytes, error))
            return false;
        const QString beside = m_hasMetadata ? besideFileName() : QString();
        return AtomicFile::writeWithMetadata(m_fileName, m_gathered, beside, m_metadataBytes, &m_failedName, error);
    }
    // Rows on standard output already went out as they came, so only the flush is left, then any
    // elsewhere metadata.
    m_failedName = name();
    if (!finishStandardOutput(error))
        return false;
    if (elsewhere.isEmpty())
        return true;
    m_failedName = elsewhere;
    return AtomicFile::write(elsewhere, m_metadataBytes, error);
}

bool RowOutput::finishStandardOutput(QString *error)
{
    // A failure from an earlier write is kept as the reason; only without one does the flush
    // decide.
    if (!hasFailed() && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        m_failure = QString::fromLocal8Bit(std::strerror(errno));
    *error = m_failure;
    return !hasFailed();
}

bool RowOutput::writesPlainFile() const
{
    return !m_fileName.isEmpty() && FileTarget::kindOf(m_fileName) == FileTarget::Kind::PlainFile;
}

QString RowOutput::name() const
{
    return m_fileName.isEmpty() ? QStringLiteral("standard output") : m_fileName;
}

void RowOutput::put(const QByteArray &bytes)
{
    // File rows are only gathered here; nothing reaches the file until finish writes it whole.
    if (!m_fileName.isEmpty()) {
        m_gathered += bytes;
        return;
    }
    // After the first refusal, later rows are dropped and that first reason is kept.
    if (hasFailed())
        return;
    StandardStreams::writeOut(bytes, &m_failure);
}
