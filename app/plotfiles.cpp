#include "plotfiles.h"
#include "atomicfile.h"
#include "countstable.h"
#include "filenametext.h"
#include "measurementrun.h"
#include "plotimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>

#include <utility>

namespace {

// The recording's first column is named in each run's header for the run's
// start: "Seconds since 2026-12-12T16:03:04.120+00:00".
DataFileMetadata recordMetadata()
{
    TableSchema schema = CountsTable::schema();
    schema[0].title = QStringLiteral("Seconds since <the run's start> (the run's header line names it)");
    return DataFileMetadata(schema);
}

QString withCapital(const QString &text)
{
    return text.left(1).toUpper() + text.mid(1);
}

// The texts of the window's dialogs are the window's to translate.
QString tr(const char *text)
{
    return QCoreApplication::translate("Form", text);
}

} // namespace

PlotFiles::PlotFiles(QWidget *window, QLabel *status)
    : m_window(window),
      m_status(status),
      m_recordMetadata(recordMetadata())
{
}

void PlotFiles::saveData(const QString &what, const QString &proposedName, const QString &nothing,
                         const std::function<bool()> &hasRows, const std::function<QByteArray()> &bytes,
                         const std::function<DataFileMetadata()> &metadata)
{
    if (!hasRows()) {
        m_status->setText(nothing);
        return;
    }
    const QString fileName = askFileName(tr("Save File..."), proposedName, tr("Text files (*.txt)"));
    if (fileName.isEmpty())
        return;
    if (!hasRows()) {
        m_status->setText(nothing);
        return;
    }
    write(what, tr("Save Data"), fileName, bytes(), metadata().bytes(fileName));
}

DataFileMetadata PlotFiles::runMetadata(const TableSchema &schema, const MeasurementRun &run)
{
    DataFileMetadata metadata(schema);
    metadata.setRun(run.record());
    return metadata;
}

void PlotFiles::saveImage(QCustomPlot *plot, const QString &proposedName)
{
    const QString fileName = askFileName(tr("Save File..."), proposedName, tr("Images (*.png *.pdf)"));
    if (fileName.isEmpty())
        return;
    QByteArray bytes;
    QString error;
    if (!PlotImage::render(plot, fileName, &bytes, &error)) {
        reportSaveFailure(tr("image"), tr("Save Image"), fileName, error);
        return;
    }
    write(tr("image"), tr("Save Image"), fileName, bytes);
}

// Checked, every counts reading goes to the chosen file as it comes, after
// what the file holds already; unchecked, the file is closed.
void PlotFiles::toggleRecording(const QDateTime &runStart, const RunRecord &run)
{
    if (m_record.isOpen()) {
        const QString name = QDir::toNativeSeparators(m_record.fileName());
        if (m_record.close())
            m_status->setText(tr("Recording to %1 ended").arg(name));
        else
            reportRecordingFailure(RecordingStopped, false);
        return;
    }
    const QString fileName = askFileName(tr("Record to File..."), QStringLiteral("counts-record.txt"),
                                         tr("Text files (*.txt)"), QFileDialog::DontConfirmOverwrite);
    if (fileName.isEmpty())
        return;
    if (!m_record.open(fileName)) {
        reportRecordingFailure(RecordingNotStarted, false);
        return;
    }
    m_saveFolder = QFileInfo(fileName).absolutePath();
    m_recordMetadata = recordMetadata();
    m_recordMetadata.keepEarlierRuns(fileName, m_record.runsHeldBefore());
    m_recordedRunGoesOn = false;
    if (runStart.isValid() && !m_record.beginRun(runStart)) {
        reportRecordingFailure(RecordingStopped, false);
        return;
    }
    m_status->setText(tr("Recording to %1").arg(QDir::toNativeSeparators(fileName)));
    if (runStart.isValid())
        addRecordedRun(run);
}

void PlotFiles::recordRunStart(const QDateTime &runStart, const RunRecord &run)
{
    if (!m_record.isOpen())
        return;
    if (!m_record.beginRun(runStart))
        reportRecordingFailure(RecordingStopped, true);
    else
        addRecordedRun(run);
}

void PlotFiles::recordRunEnd(const RunRecord &run)
{
    if (!m_record.isOpen() || !std::exchange(m_recordedRunGoesOn, false))
        return;
    m_recordMetadata.updateLastRun(run);
    writeRecordMetadata();
}

void PlotFiles::addRecordedRun(const RunRecord &run)
{
    m_recordMetadata.addRecordedRun(run);
    m_recordedRunGoesOn = true;
    writeRecordMetadata();
}

// The recording's metadata file is replaced whole each time, as a saved file
// is; one that cannot be written is told in the status line, and the
// recording goes on.
void PlotFiles::writeRecordMetadata()
{
    const QString fileName = m_record.fileName();
    const QString metadataName = DataFileMetadata::fileNameFor(fileName);
    QString error;
    if (!AtomicFile::write(metadataName, m_recordMetadata.bytes(fileName), &error))
        m_status->setText(tr("Recording's metadata not written to %1: %2")
                              .arg(QDir::toNativeSeparators(metadataName), error));
}

void PlotFiles::recordReading(double seconds, const CountsReading &reading)
{
    if (m_record.isOpen() && !m_record.add(seconds, reading))
        reportRecordingFailure(RecordingStopped, true);
}

// The save dialogs start in the folder of the last file saved, or in the
// working directory until one is. A name the dialog read from a folder or
// file whose bytes are no text holds U+FFFD in their place, and would be
// written under another name: it is refused, and nothing is written.
QString PlotFiles::askFileName(const QString &caption, const QString &proposedName, const QString &filter,
                               QFileDialog::Options options)
{
    const QString proposed = m_saveFolder.isEmpty() ? proposedName : QDir(m_saveFolder).filePath(proposedName);
    const QString fileName = QFileDialog::getSaveFileName(m_window, caption, proposed, filter, nullptr, options);
    if (fileName.isEmpty() || FileNameText::isExact(fileName))
        return fileName;
    const QString name = QDir::toNativeSeparators(fileName);
    const QString reason = tr("a folder or file name in it is not valid %1 text (shown as \uFFFD), and the file "
                              "would be written under another name. Choose or make a folder and file whose names "
                              "are valid text.")
                               .arg(FileNameText::encodingName());
    m_status->setText(tr("%1 not used: %2").arg(name, reason));
    QMessageBox box(QMessageBox::Warning, caption, tr("%1 cannot be used:\n%2").arg(name, reason), QMessageBox::Ok,
                    m_window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return QString();
}

// The file is written through a temporary one and replaces an existing file
// only once complete, so a failed save leaves the old file as it was.
bool PlotFiles::write(const QString &what, const QString &title, const QString &fileName, const QByteArray &bytes,
                      const QByteArray &metadata)
{
    // The saved file would take the record's place and end it.
    if (m_record.isFile(fileName)) {
        reportSaveFailure(what, title, fileName, tr("it is the file being recorded to"));
        return false;
    }
    QString error;
    QString failedName;
    const QString metadataName = metadata.isEmpty() ? QString() : DataFileMetadata::fileNameFor(fileName);
    if (!AtomicFile::writeWithMetadata(fileName, bytes, metadataName, metadata, &failedName, &error)) {
        reportSaveFailure(what, title, failedName, error);
        return false;
    }
    m_saveFolder = QFileInfo(fileName).absolutePath();
    m_status->setText(tr("%1 saved to %2").arg(withCapital(what), QDir::toNativeSeparators(fileName)));
    return true;
}

void PlotFiles::reportSaveFailure(const QString &what, const QString &title, const QString &fileName,
                                  const QString &reason)
{
    const QString name = QDir::toNativeSeparators(fileName);
    m_status->setText(tr("%1 not saved to %2: %3").arg(withCapital(what), name, reason));
    QMessageBox box(QMessageBox::Warning, title, tr("The %1 could not be saved to %2:\n%3").arg(what, name, reason),
                    QMessageBox::Ok, m_window);
    // A file name is not markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// While a measurement runs the message does not wait for an answer, so that
// no reading waits for it either.
void PlotFiles::reportRecordingFailure(RecordingFailure failure, bool whileRunning)
{
    const QString name = QDir::toNativeSeparators(m_record.fileName());
    const bool stopped = failure == RecordingStopped;
    const QString what = stopped ? tr("Recording to %1 stopped").arg(name) : tr("Recording to %1 not started").arg(name);
    m_status->setText(QStringLiteral("%1: %2").arg(what, m_record.error()));
    QString text = QStringLiteral("%1:\n%2").arg(what, m_record.error());
    // A file that was deleted or replaced keeps nothing of the record.
    if (stopped && !m_record.isGone())
        text += tr("\nThe file keeps what was recorded before.");
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Record to File"), text, QMessageBox::Ok, m_window);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (whileRunning)
        box->open();
    else
        box->exec();
}
