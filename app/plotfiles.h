#ifndef PLOTFILES_H
#define PLOTFILES_H

#include "countsreading.h"
#include "countsrecord.h"
#include "datafilemetadata.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDialog>
#include <QString>

#include <functional>

class MeasurementRun;
class QCustomPlot;
class QLabel;
class QWidget;

// The files the plots save: their data and their pictures, asked for in the
// save dialog, written complete or not at all, and the record of a counts run
// that "Record to File..." keeps. Every outcome is told in the status line,
// and a failure also in a message box that names the file and the reason.
class PlotFiles
{
public:
    PlotFiles(QWidget *window, QLabel *status);

    // Where the save dialogs start: the folder of the last file saved.
    QString saveFolder() const { return m_saveFolder; }
    void setSaveFolder(const QString &folder) { m_saveFolder = folder; }

    // Asks for a file and writes the bytes of the data what names ("sweep
    // data") into it; the bytes are made only once the name is chosen, since
    // a run goes on while the dialog is open.
    // hasRows: whether there is a row to save, asked before the name and
    // again once it is chosen, since the rows may have gone meanwhile; without
    // one, nothing says so and no file is touched. bytes: the file.
    // metadata: what the metadata file beside it says (DataFileMetadata),
    // written with it and as safely.
    void saveData(const QString &what, const QString &proposedName, const QString &nothing,
                  const std::function<bool()> &hasRows, const std::function<QByteArray()> &bytes,
                  const std::function<DataFileMetadata()> &metadata);
    void saveImage(QCustomPlot *plot, const QString &proposedName);
    // The metadata of a file of the run's rates in the columns of schema.
    static DataFileMetadata runMetadata(const TableSchema &schema, const MeasurementRun &run);

    bool isRecording() const { return m_record.isOpen(); }
    // Ends the recording that is on, or asks for a file and starts one; a run
    // already going (runStart valid, its record so far in run) gets its
    // header at once. The recording's metadata file lists each run it holds,
    // written anew as each is added and as each ends.
    void toggleRecording(const QDateTime &runStart, const RunRecord &run);
    void recordRunStart(const QDateTime &runStart, const RunRecord &run);
    void recordRunEnd(const RunRecord &run);
    void recordReading(double seconds, const CountsReading &reading);
    // Ends the recording, once what it holds is on the disk.
    void closeRecord() { m_record.close(); }

private:
    QString askFileName(const QString &caption, const QString &proposedName, const QString &filter,
                        QFileDialog::Options options = QFileDialog::Options());
    bool write(const QString &what, const QString &title, const QString &fileName, const QByteArray &bytes,
               const QByteArray &metadata = QByteArray());
    void addRecordedRun(const RunRecord &run);
    void writeRecordMetadata();
    void reportSaveFailure(const QString &what, const QString &title, const QString &fileName, const QString &reason);
    enum RecordingFailure { RecordingStopped, RecordingNotStarted };
    void reportRecordingFailure(RecordingFailure failure, bool whileRunning);

    QWidget *m_window;
    QLabel *m_status;
    CountsRecord m_record;
    DataFileMetadata m_recordMetadata;
    // The last run in the recording's metadata goes on.
    bool m_recordedRunGoesOn = false;
    QString m_saveFolder;
};

#endif // PLOTFILES_H
