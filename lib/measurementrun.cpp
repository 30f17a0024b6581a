#include "measurementrun.h"
#include "controlunitlink.h"
#include "counter.h"

#include "tavikversion.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

MeasurementRun::MeasurementRun(Counter *counter, QObject *parent)
    : QObject(parent),
      m_counter(counter),
      m_timer(new QTimer(this)),
      m_deferredPoll(new QTimer(this)),
      m_pace(RunPace::minimumTimeConstant, RunPace::Follow::AskedTimeConstant)
{
    qRegisterMetaType<CounterRestart>();
    m_timer->setObjectName(QStringLiteral("pollTimer"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_deferredPoll->setSingleShot(true);
    m_deferredPoll->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // A poll already waiting for its gate stands for this one.
        if (!m_deferredPoll->isActive())
            pollWhenDue();
    });
    connect(m_deferredPoll, &QTimer::timeout, this, &MeasurementRun::pollWhenDue);
    connect(counter->link(), &ControlUnitLink::lateRefusal, this,
            [this](quint64 commandId, const QString &, const QString &failure) { takeLateRefusal(commandId, failure); });
}

MeasurementRun::~MeasurementRun() = default;

// The reference the run began at did not stand: the run began at the one
// before it, as the counter knows too.
void MeasurementRun::takeReferenceRefusal(quint64 commandId)
{
    if (commandId != m_referenceCommandId)
        return;
    m_referenceCommandId = 0;
    m_referenceAtStart = m_referenceIfRefused;
    m_record.referenceKnown = m_referenceAtStart.has_value();
    m_record.reference = m_referenceAtStart.value_or(0);
    emit referenceAtStartChanged();
}

void MeasurementRun::stop()
{
    if (m_running)
        m_record.end = QDateTime::currentDateTime();
    m_running = false;
    m_timer->stop();
    m_deferredPoll->stop();
}

int MeasurementRun::expectedReadings() const
{
    if (m_length.readings > 0)
        return m_length.readings + m_failedReadings;
    if (m_length.durationMs <= 0)
        return 0;
    // The polls still to start within the duration, at the pace now.
    const qint64 nextPollMs = std::max(m_lastPollMs + intervalMs(), elapsedMs());
    const qint64 left = nextPollMs > m_length.durationMs ? 0 : 1 + (m_length.durationMs - nextPollMs) / intervalMs();
    return int(std::min<qint64>(m_readings + left, INT_MAX));
}

bool MeasurementRun::connectToUnit()
{
    m_startFailure.clear();
    m_startCommandId = 0;
    m_restartCommandId = 0;
    m_startRefused = false;
    if (m_counter->link()->initialize()) {
        const auto &known = m_counter->triggerLevelsKnown();
        if (m_readsLevelsAtStart && std::find(known.cbegin(), known.cend(), false) != known.cend())
            m_counter->readParameters();
        m_connectionSerial = m_counter->link()->connectionSerial();
        return true;
    }
    m_startFailure = m_counter->link()->failure(Exchange(), Wire::connectWaitMs);
    return false;
}

MeasurementRun::Start MeasurementRun::failStart(Start why, const QString &failure)
{
    m_startFailure = failure;
    return why;
}

// The run's own START refused ends it as one that did not start; a START
// sent again on a connection made anew, refused, leaves the counter as the
// unit's restart left it: the run goes on, its readings failing, and the
// counter is started again before the next one.
void MeasurementRun::takeLateRefusal(quint64 commandId, const QString &failure)
{
    if (commandId == 0)
        return;
    takeReferenceRefusal(commandId);
    if (commandId == m_startCommandId && !m_restarting) {
        failStartLate(failure);
    } else if (commandId == m_restartCommandId || commandId == m_startCommandId) {
        m_restartCommandId = 0;
        m_restartRefusal = failure;
        m_restartDue = true;
    }
}

// A counter that refused its START counts as it did before, so nothing read
// since belongs to the run.
void MeasurementRun::failStartLate(const QString &failure)
{
    m_startCommandId = 0;
    m_startFailure = failure;
    m_startRefused = true;
    if (!m_running)
        return;
    stop();
    emit startRefused();
}

void MeasurementRun::prepare(const QString &kind, const RunPace &pace)
{
    m_record = RunRecord();
    m_record.kind = kind;
    m_record.program = QCoreApplication::applicationName();
    m_record.version = QStringLiteral(TAVIK_VERSION);
    m_record.address = m_counter->link()->addressText();
    m_record.start = QDateTime::currentDateTime();
    m_record.timeConstantAsked = pace.askedTimeConstant();
    m_record.triggerLevels = m_counter->knownTriggerLevels();
    m_record.triggerLevelsKnown = m_counter->triggerLevelsKnown();
    m_referenceAtStart = m_counter->knownReference();
    m_referenceCommandId = m_counter->referenceCommandId();
    m_referenceIfRefused = m_counter->referenceBeforeWrite();
    m_record.referenceKnown = m_referenceAtStart.has_value();
    m_record.reference = m_referenceAtStart.value_or(0);
    m_pace = pace;
    m_pace.referenceSet(m_counter->lastValidReading(), RunPace::Setting::Start);
    m_readings = 0;
    m_failedReadings = 0;
    m_indistinctReadings = 0;
    m_lastPollMs = 0;
    m_restartDue = false;
    m_restartedInsteadOfReading = false;
    m_pollFailure.clear();
    m_endReason.clear();
    m_clock.invalidate();
}

void MeasurementRun::begin(const RunLength &length)
{
    m_length = length;
    m_running = true;
    m_clock.start();
    m_timer->start(m_pace.intervalMs());
}

// A poll goes out no sooner than a gate after the last reply came: a timer
// that fired late fires early next, on its schedule, and would read the same
// gate again. Such a poll waits for the rest of the gate instead.
void MeasurementRun::pollWhenDue()
{
    if (!m_running)
        return;
    const int waitMs = m_pace.pollDelayMs(elapsedMs());
    if (waitMs > 0) {
        m_deferredPoll->start(waitMs);
        return;
    }
    // A connection the link gave up (a reply that did not come in time) is
    // made anew here, so that the counter is started again on it before any
    // reading; a unit that cannot be reached fails the reading as the poll
    // would.
    ControlUnitLink *link = m_counter->link();
    if (!link->isSocketReady() && !link->initialize()) {
        m_pollFailure = link->failure(Exchange(), Wire::connectWaitMs);
    } else {
        if (isConnectionNew())
            m_restartDue = true;
        // A restart takes the place of a reading, but not twice in a row: a
        // unit that dropped every connection would hold the run up for ever.
        if (m_restartDue && restartCounter()) {
            if (!std::exchange(m_restartedInsteadOfReading, true) || !m_running)
                return;
            m_pollFailure = QStringLiteral("the connection to the control unit at %1 was made anew again before a "
                                           "reading")
                                .arg(link->addressText());
        }
    }
    m_restartedInsteadOfReading = false;
    poll();
    // A reply on a connection made anew: the counter is started again at
    // once, so that the next poll may read.
    if (m_running && isConnectionNew()) {
        m_restartDue = true;
        restartCounter();
    }
}

bool MeasurementRun::isConnectionNew() const
{
    return m_counter->link()->connectionSerial() != m_connectionSerial;
}

// The readings of the run are judged afresh from here, and a unit that went on
// with another time constant (it did not take the START) gives none. The
// restart holds only if the connection the START went out on is still there
// once the parameters are read; else this poll fails, and the next one tries
// again.
bool MeasurementRun::restartCounter()
{
    m_lastPollMs = elapsedMs();
    ControlUnitLink *link = m_counter->link();
    const CountsReading lastBefore = m_counter->lastValidReading();
    const double required = requiredAfterRestart();
    const auto knownLevels = m_counter->knownTriggerLevels();
    const auto levelsKnown = m_counter->triggerLevelsKnown();
    m_restartRefusal.clear();
    m_restarting = true;
    m_pollFailure = startCounterAgain(m_pace.askedTimeConstant());
    m_restarting = false;
    m_restartCommandId = std::exchange(m_startCommandId, 0);
    m_connectionSerial = link->connectionSerial();
    if (!m_pollFailure.isEmpty())
        return false;
    const CounterParameters parameters = m_counter->readParameters();
    if (!m_restartRefusal.isEmpty()) {
        m_pollFailure = QStringLiteral("the counter was not started again: %1").arg(m_restartRefusal);
        return false;
    }
    if (link->connectionSerial() != m_connectionSerial || !link->isSocketReady()) {
        m_pollFailure = parameters.valid ? QStringLiteral("the connection to the control unit at %1 did not hold "
                                                          "while the counter was started again")
                                               .arg(link->addressText())
                                         : parameters.failure;
        return false;
    }
    m_restartDue = false;
    m_pace.requireTimeConstant(required);
    m_pace.referenceSet(lastBefore, RunPace::Setting::Restart);
    const CounterRestart restart = CounterRestart::compare(link->addressText(), m_pace.askedTimeConstant(),
                                                           parameters, knownLevels, levelsKnown);
    noteRestart(restart);
    emit counterRestarted(restart);
    const QString reason = reasonToEnd(restart);
    if (!reason.isEmpty())
        end(reason);
    else if (!isNextPollWithinLength())
        end();
    else
        keepPace(true);
    return true;
}

// Counts keep the time constant asked for. The sweep and the histogram follow
// the one the unit stated: where that was the one asked for, the unit is held
// to it again; where it was not (the unit rounds it, or another client started
// the counter at its own), the run follows what the unit states after the
// START, as it did after its first.
double MeasurementRun::requiredAfterRestart() const
{
    const double asked = m_pace.askedTimeConstant();
    if (m_pace.follow() == RunPace::Follow::AskedTimeConstant)
        return asked;
    if (m_pace.hasStatedTimeConstant() && qFuzzyCompare(m_pace.timeConstant(), asked))
        return asked;
    return 0;
}

QString MeasurementRun::startCounterAgain(double timeConstant)
{
    QString failure;
    setStartCommand(m_counter->start(timeConstant, &failure).commandId);
    return failure;
}

QString MeasurementRun::reasonToEnd(const CounterRestart &) const
{
    return QString();
}

void MeasurementRun::pollReadings()
{
    m_lastPollMs = elapsedMs();
    const int waitedMs = intervalMs();
    CountsReading reading = readRunCounts([this] { return m_counter->readCounts(timeConstant()); });
    if (m_startRefused)
        return;
    const int intervalBefore = intervalMs();
    const bool taken = takeIntoPace(reading, waitedMs);
    if (intervalMs() != intervalBefore)
        keepPace(false);
    if (taken) {
        countReading();
        takeReading(elapsedMs() / 1000.0, reading);
        countIfFailed(reading);
    }
    // A timed run ends once its next poll would start after its duration.
    if (isReadingCountReached())
        end(readingCountEndReason());
    else if (!isNextPollWithinLength())
        end();
}

void MeasurementRun::countIfFailed(const CountsReading &reading)
{
    if (!reading.valid)
        m_record.readingsFailed = ++m_failedReadings;
}

bool MeasurementRun::isReadingCountReached() const
{
    if (m_length.readings <= 0)
        return false;
    return m_readings - m_failedReadings >= m_length.readings || m_failedReadings >= m_length.readings;
}

// Empty when the run got all the readings it asked for.
QString MeasurementRun::readingCountEndReason() const
{
    const int rows = m_readings - m_failedReadings;
    if (rows >= m_length.readings)
        return QString();
    return QStringLiteral("the run ended with %1 of the %2 readings asked for: %3 failed")
        .arg(rows)
        .arg(m_length.readings)
        .arg(m_failedReadings);
}

CountsReading MeasurementRun::readRunCounts(const std::function<CountsReading()> &read)
{
    if (!m_pollFailure.isEmpty())
        return CountsReading::failed(std::exchange(m_pollFailure, QString()), timeConstant());
    CountsReading reading = read();
    m_pace.replyCame(elapsedMs());
    if (isConnectionNew())
        return CountsReading::failed(QStringLiteral("the reply came on a connection to the control unit at %1 made "
                                                    "anew, which the counter was not started on")
                                         .arg(m_counter->link()->addressText()),
                                     timeConstant());
    return reading;
}

// The levels the unit stated after a restart are a change when they differ
// from those known before.
void MeasurementRun::noteRestart(const CounterRestart &restart)
{
    const CounterParameters &stated = restart.parameters;
    if (stated.valid && stated.hasTimeConstant)
        m_record.noteStatedTimeConstant(stated.timeConstant);
    if (!restart.levelsChanged())
        return;
    RunRecord::LevelChange change;
    change.at = QDateTime::currentDateTime();
    change.triggerLevels = stated.triggerLevels;
    change.known = stated.hasTriggerLevel;
    m_record.levelChanges.append(change);
}

// A reading read again (the gate before the run's START) states no time
// constant of the run's.
bool MeasurementRun::takeIntoPace(CountsReading &reading, int waitedMs)
{
    if (m_pace.take(reading, waitedMs)) {
        if (reading.valid && reading.timeConstantReported)
            m_record.noteStatedTimeConstant(reading.timeConstant);
        if (m_pace.isLastIndistinct())
            ++m_indistinctReadings;
        return true;
    }
    ++m_record.readingsReadAgain;
    emit readAgain(reading, m_pace.readAgainText());
    return false;
}

void MeasurementRun::takeReading(double, CountsReading &)
{
}

// A run driven poll by poll, with the timer stopped (as the tests do), stays so.
void MeasurementRun::keepPace(bool restart)
{
    if (m_timer->isActive() && (restart || m_timer->interval() != intervalMs()))
        m_timer->start(intervalMs());
}

void MeasurementRun::end(const QString &reason)
{
    if (!m_running)
        return;
    m_endReason = reason;
    stop();
    emit finished();
}

bool MeasurementRun::isNextPollWithinLength() const
{
    if (m_length.durationMs <= 0)
        return true;
    return std::max(m_lastPollMs + intervalMs(), elapsedMs()) <= m_length.durationMs;
}
