#include "toolrun.h"
#include "counter.h"
#include "countsrun.h"
#include "countstable.h"
#include "datafilemetadata.h"
#include "histogramrun.h"
#include "histogramtable.h"
#include "interruption.h"
#include "plateau.h"
#include "invocation.h"
#include "progressline.h"
#include "rowoutput.h"
#include "runprogress.h"
#include "sweeprun.h"
#include "sweeptable.h"
#include "tabletext.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <algorithm>

namespace {

QString timesText(qint64 elapsedMs, qint64 leftMs)
{
    return QStringLiteral("%1 elapsed, %2 left")
        .arg(RunProgress::durationText(elapsedMs), RunProgress::durationText(leftMs));
}

} // namespace

ToolRun::ToolRun(Counter *counter, RowOutput *output, ProgressLine *progress)
    : m_counter(counter),
      m_output(output),
      m_progress(progress)
{
}

ExitStatus ToolRun::runCounts(const Invocation &invocation)
{
    CountsRun run(m_counter);
    prepare(run, invocation, CountsTable::schema(invocation.raw ? RowValues::Counts : RowValues::Rates));
    QObject::connect(&run, &CountsRun::readingTaken, [&](double seconds, const CountsReading &reading) {
        m_progress->makeRoomForRow();
        if (reading.valid)
            m_output->add(CountsTable::rowValues(seconds, reading, m_values));
        else
            reportFailure(QStringLiteral("reading %1").arg(run.readingCount()), reading);
        showReadingProgress(run, invocation);
        stopIfOutputFailed(run);
    });
    const MeasurementRun::Start start = run.start(invocation.timeConstant, invocation.runLength());
    beginRows(start);
    return follow(run, start);
}

// The rows are those of the window's sweep file, each made by the same function.
ExitStatus ToolRun::runSweep(const Invocation &invocation)
{
    SweepRun run(m_counter);
    prepare(run, invocation, SweepTable::schema(invocation.raw ? RowValues::Counts : RowValues::Rates));
    QObject::connect(&run, &SweepRun::levelMeasured, [&](int level, const CountsReading &reading) {
        m_progress->makeRoomForRow();
        if (reading.valid)
            m_output->add(SweepTable::rowValues(level, reading, m_values));
        else
            reportFailure(QStringLiteral("level %1 mV").arg(level), reading);
        const int done = run.levelsDone();
        const int levels = run.expectedReadings();
        const qint64 elapsedMs = run.elapsedMs();
        m_progress->show(
            QStringLiteral("level %1 of %2 (%3 mV), %4")
                .arg(done)
                .arg(levels)
                .arg(level)
                .arg(timesText(elapsedMs, RunProgress::timeLeftMs(elapsedMs, run.intervalMs(), done, levels))));
        stopIfOutputFailed(run);
    });
    const MeasurementRun::Start start = run.start(invocation.plan, invocation.timeConstant);
    beginRows(start);
    const ExitStatus status = follow(run, start);
    if (invocation.plateau && !run.levels().isEmpty())
        reportPlateaus(run.levels());
    return status;
}

// A line per channel, after the rows and the run's own messages. The present
// trigger levels are asked of the unit when this program does not know them.
void ToolRun::reportPlateaus(const QVector<LevelReading> &levels)
{
    const auto &known = m_counter->triggerLevelsKnown();
    if (std::find(known.cbegin(), known.cend(), false) != known.cend() && !Interruption::isRequested())
        m_counter->readParameters();
    const QVector<Plateau> plateaus =
        Plateau::ofSweep(levels, m_counter->knownTriggerLevels(), m_counter->triggerLevelsKnown());
    for (const Plateau &plateau : plateaus)
        m_progress->message(plateau.summaryLine());
}

// The bins of every reading added up, or each replacing the last.
ExitStatus ToolRun::runHistogram(const Invocation &invocation)
{
    HistogramRun run(m_counter);
    prepare(run, invocation, HistogramTable::schema(invocation.raw ? RowValues::Counts : RowValues::Rates));
    run.setCumulative(!invocation.replace);
    QObject::connect(&run, &HistogramRun::readingTaken, [&](double seconds, const CountsReading &reading) {
        m_progress->makeRoomForRow();
        if (reading.valid && m_values == RowValues::Counts) {
            m_output->add(HistogramTable::gatedRowValues(seconds, run.heights(), run.gateSeconds()));
        } else if (reading.valid) {
            m_output->add(HistogramTable::rowValues(seconds, run.heights()));
        } else {
            reportFailure(QStringLiteral("reading %1").arg(run.readingCount()), reading);
        }
        showReadingProgress(run, invocation);
        stopIfOutputFailed(run);
    });
    const MeasurementRun::Start start = run.start(invocation.timeConstant, invocation.runLength());
    beginRows(start);
    return follow(run, start);
}

// A run whose rows are described reads the trigger levels first when they
// are not known, for its record.
void ToolRun::prepare(MeasurementRun &run, const Invocation &invocation, const TableSchema &schema)
{
    m_values = invocation.raw ? RowValues::Counts : RowValues::Rates;
    m_schema = schema;
    m_format = invocation.json ? DataFileMetadata::Format::JsonLines : DataFileMetadata::Format::Table;
    run.setReadsLevelsAtStart(!m_output->metadataFileNames().isEmpty());
}

void ToolRun::beginRows(MeasurementRun::Start start)
{
    if (start != MeasurementRun::Start::Started)
        return;
    QStringList columns;
    for (const TableColumn &column : m_schema)
        columns << column.name;
    m_output->begin(columns, TableText::headerLine(columns));
}

void ToolRun::describeRows(const MeasurementRun &run)
{
    DataFileMetadata metadata(m_schema, m_format);
    metadata.setRun(run.record());
    m_output->setMetadata(metadata);
}

// A run that was not started read nothing: a START that did not go out on a
// connection that stayed up, or that the unit refused, may have left the
// counter as it was, so its counts would not be this run's. A started run
// goes on until it ends, Ctrl-C ends it after the exchange under way, and so
// do rows that standard output refuses, since none that follow could be kept.
ExitStatus ToolRun::follow(MeasurementRun &run, MeasurementRun::Start start)
{
    // A start an interruption came in (its commands after it not sent) ends
    // as an interrupted run.
    if (start != MeasurementRun::Start::Started && !Interruption::isRequested()) {
        m_progress->message(QStringLiteral("the counter was not started: %1").arg(run.startFailure()));
        return start == MeasurementRun::Start::Unreachable ? UnitUnreachable : ReadingsFailed;
    }
    QObject::connect(&run, &MeasurementRun::finished, &m_loop, &QEventLoop::quit);
    QObject::connect(&run, &MeasurementRun::startRefused, &m_loop, &QEventLoop::quit);
    QObject::connect(&run, &MeasurementRun::readAgain, &m_loop, [this] { ++m_readAgain; });
    QObject::connect(&run, &MeasurementRun::counterRestarted, &m_loop,
                     [this](const CounterRestart &restart) { m_progress->message(restart.text()); });
    QSocketNotifier interruption(Interruption::wakeDescriptor(), QSocketNotifier::Read);
    QObject::connect(&interruption, &QSocketNotifier::activated, &m_loop, [&] {
        m_interrupted = true;
        stopRun(run);
    });
    if (Interruption::isRequested())
        m_interrupted = true;
    else if (run.isRunning() && !m_output->hasFailed())
        m_loop.exec();
    // The run may have ended by itself (a command after the interrupted
    // exchange not sent) before the loop saw the interruption.
    m_interrupted = m_interrupted || Interruption::isRequested();
    run.stop();
    m_progress->clear();
    // A START the unit refused after its wait: nothing read since is the run's.
    if (run.isStartRefused() && !m_interrupted) {
        m_progress->message(QStringLiteral("the counter was not started: %1").arg(run.startFailure()));
        return ReadingsFailed;
    }
    return finish(run);
}

void ToolRun::stopRun(MeasurementRun &run)
{
    run.stop();
    m_loop.quit();
}

void ToolRun::stopIfOutputFailed(MeasurementRun &run)
{
    if (m_output->hasFailed())
        stopRun(run);
}

void ToolRun::showReadingProgress(const MeasurementRun &run, const Invocation &invocation)
{
    const int reading = run.readingCount();
    const int expected = std::max(run.expectedReadings(), reading);
    const qint64 elapsedMs = run.elapsedMs();
    const qint64 leftMs = invocation.readings == 0
                              ? std::max<qint64>(0, qRound64(invocation.durationSeconds * 1000) - elapsedMs)
                              : RunProgress::timeLeftMs(elapsedMs, run.intervalMs(), reading, expected);
    m_progress->show(QStringLiteral("reading %1 of %2, %3").arg(reading).arg(expected).arg(timesText(elapsedMs, leftMs)));
}

void ToolRun::reportFailure(const QString &what, const CountsReading &reading)
{
    ++m_failures;
    m_progress->message(QStringLiteral("%1 failed: %2").arg(what, reading.failure));
}

ExitStatus ToolRun::finish(const MeasurementRun &run)
{
    const int readings = run.readingCount();
    QString error;
    // A run without a single row has nothing to keep: an existing file, the
    // last run's rows perhaps, stays as it was. An interruption says as much
    // in its own words. A pipe or a device gets its header all the same, and
    // its end, as standard output does.
    const bool nothingToKeep = m_output->rowCount() == 0 && (m_interrupted || m_output->writesPlainFile());
    if (nothingToKeep && !m_interrupted) {
        m_progress->message(QStringLiteral("%1 not written: the run has no row").arg(m_output->name()));
    } else if (!nothingToKeep) {
        describeRows(run);
        if (!m_output->finish(&error)) {
            m_progress->message(QStringLiteral("%1 not written: %2").arg(m_output->failedName(), error));
            return FileNotWritten;
        }
    }
    if (m_interrupted) {
        m_progress->message(QStringLiteral("interrupted; %1 row(s) kept").arg(m_output->rowCount()));
        return Interrupted;
    }
    if (!run.endReason().isEmpty())
        m_progress->message(run.endReason());
    if (m_failures > 0) {
        QString summary = QStringLiteral("%1 of %2 readings failed").arg(m_failures).arg(readings);
        if (run.indistinctReadingCount() > 0)
            summary += QStringLiteral(", %1 of them not to be told from a gate read before them")
                           .arg(run.indistinctReadingCount());
        m_progress->message(summary);
        return ReadingsFailed;
    }
    if (!run.endReason().isEmpty())
        return ReadingsFailed;
    // A run that ended without a reading of its own (every one read again,
    // a duration shorter than a gate) measured nothing.
    if (readings == 0) {
        if (m_readAgain > 0)
            m_progress->message(QStringLiteral("no reading of this run: the unit's %1 reading(s) all came before "
                                               "a whole gate of theirs had passed since the start")
                                    .arg(m_readAgain));
        else
            m_progress->message(QStringLiteral("no reading was taken"));
        return ReadingsFailed;
    }
    return Success;
}
