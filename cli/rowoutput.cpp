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

QString RowOutput::metadataFileName() const
{
    if (!m_described)
        return QString();
    if (!m_metadataFile.isEmpty())
        return m_metadataFile;
    return writesPlainFile() ? DataFileMetadata::fileNameFor(m_fileName) : QString();
}

void RowOutput::setMetadata(const DataFileMetadata &metadata)
{
    const QString dataName = m_fileName.isEmpty() ? DataFileMetadata::dataUrlFor(metadataFileName()) : m_fileName;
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
    const QString metadataName = metadataFileName();
    if (!metadataName.isEmpty() && !AtomicFile::canWrite(metadataName, &reason)) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(metadataName, reason);
        return false;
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
    for (int column = 0; column < m_columns.size() && column < values.size(); ++column)
        row.insert(m_columns[column], values[column]);
    put(QJsonDocument(row).toJson(QJsonDocument::Compact) + '\n');
}

bool RowOutput::finish(QString *error)
{
    const QString metadataName = m_hasMetadata ? metadataFileName() : QString();
    if (!m_fileName.isEmpty())
        return AtomicFile::writeWithMetadata(m_fileName, m_gathered, metadataName, m_metadataBytes, &m_failedName,
                                             error);
    m_failedName = name();
    if (!finishStandardOutput(error))
        return false;
    if (metadataName.isEmpty())
        return true;
    m_failedName = metadataName;
    return AtomicFile::write(metadataName, m_metadataBytes, error);
}

bool RowOutput::finishStandardOutput(QString *error)
{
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
    if (!m_fileName.isEmpty()) {
        m_gathered += bytes;
        return;
    }
    if (hasFailed())
        return;
    StandardStreams::writeOut(bytes, &m_failure);
}
