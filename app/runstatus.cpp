/*
 * Keeps the status line, the page list and the General page's time constant in step with one
 * measurement run. Two flags and a Stop counter carry the run's state between calls: showStarted
 * raises both flags, a reading or takeValidReading lowers them, and stopped lowers the first and
 * counts the Stop. The callers' order is Start (paintBeforeStart, then isStarted, then
 * showStarted), readings, then stopped. showCounterRestart reads back the label's own text to
 * decide whether to append to a shown failure.
 */
#include "runstatus.h"
#include "counterrestart.h"
#include "countsreading.h"
#include "generalpage.h"
#include "wire.h"

#include <QLabel>

namespace {

// One source for the prefix, so that showCounterRestart recognises by startsWith exactly what
// showReading wrote.
QString readingFailedPrefix()
{
    return RunStatus::tr("Reading failed: ");
}

} // namespace

RunStatus::RunStatus(GeneralPage *general, QLabel *status, QWidget *pageList)
    : m_general(general),
      m_status(status),
      m_pageList(pageList)
{
}

void RunStatus::setPagesEnabled(bool enabled)
{
    m_pageList->setEnabled(enabled);
}

double RunStatus::timeConstant() const
{
    return m_general->timeConstant();
}

void RunStatus::showTimeConstant(const CountsReading &reading)
{
    if (reading.timeConstantReported)
        m_general->setTimeConstant(reading.timeConstant);
}

void RunStatus::showText(const QString &text)
{
    m_status->setText(text);
}

QString RunStatus::text() const
{
    return m_status->text();
}

bool RunStatus::paintBeforeStart()
{
    // processEvents runs queued events but no new user input; a Stop queued earlier runs inside it
    // and raises the counter, which the comparison then catches.
    const quint64 stopsBefore = m_stopCount;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return m_stopCount == stopsBefore;
}

bool RunStatus::isStarted(const MeasurementRun &run, MeasurementRun::Start start)
{
    switch (start) {
    case MeasurementRun::Start::Started:
        return true;
    case MeasurementRun::Start::Unreachable:
        m_status->setText(tr("Start failed: %1").arg(run.startFailure()));
        break;
    case MeasurementRun::Start::NotStarted:
        m_status->setText(tr("Start failed: the counter could not be started: %1").arg(run.startFailure()));
        break;
    }
    return false;
}

void RunStatus::showStarted(int intervalMs)
{
    m_awaitingValidReading = true;
    // Both flags are raised here: the first by showFirstReadingIn.
    showFirstReadingIn(intervalMs);
}

void RunStatus::showFirstReadingIn(int intervalMs)
{
    m_awaitingFirstReading = true;
    // An interval of 2500 ms is shown as 2.5 s.
    m_status->setText(tr("Started: first reading in %1 s").arg(Wire::numberText(intervalMs / 1000.0)));
}

// The reading read again is not the run's: the time constant it states (the
// last run's, perhaps) stays out of the box, from where the next Start would
// send it.
void RunStatus::showReadingAgain(const MeasurementRun &run, const QString &why)
{
    // Before any valid reading, the promise of a first reading is made again with the new pace,
    // and the first-reading flag is raised again.
    if (m_awaitingValidReading)
        showFirstReadingIn(run.firstReadingInMs());
    else
        m_status->setText(tr("Read again in %1 s: %2").arg(Wire::numberText(run.firstReadingInMs() / 1000.0), why));
}

void RunStatus::stopped()
{
    ++m_stopCount;
    if (m_awaitingFirstReading)
        m_status->setText(tr("Stopped before the first reading"));
    // Cleared even when no text was set, so a second Stop leaves the status line alone.
    m_awaitingFirstReading = false;
}

void RunStatus::showReading(const CountsReading &reading)
{
    m_awaitingFirstReading = false;
    // A failed reading ends the first-reading promise but keeps the wait for a valid one.
    if (reading.valid) {
        m_awaitingValidReading = false;
        m_status->setText(reading.ratesText());
    } else {
        m_status->setText(readingFailedPrefix() + reading.failure);
    }
}

void RunStatus::takeValidReading()
{
    m_awaitingFirstReading = false;
    m_awaitingValidReading = false;
}

void RunStatus::showCounterRestart(const CounterRestart &restart)
{
    if (restart.parameters.valid)
        m_general->showParameters(restart.parameters);
    QString text = restart.text();
    const QString shown = m_status->text();
    // After a reading's failure, the restart is joined to it with "; "; otherwise it stands as a
    // sentence of its own, with its first letter in upper case.
    if (shown.startsWith(readingFailedPrefix())) {
        m_status->setText(shown + QStringLiteral("; ") + text);
        return;
    }
    text[0] = text[0].toUpper();
    m_status->setText(text);
}
