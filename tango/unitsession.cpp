/*
 * Drives one control unit on its own thread and keeps the shared snapshot current. The constructor
 * checks the address, connects the three measurement runs to their handlers and starts a probe
 * timer that reads the parameters while no run is on. Callers' commands and the runs' signals all
 * end in setStatus, update and publishState, which write into the snapshot under its mutex, so
 * other threads only copy it. takeFailure and reached set m_fault and m_reachedOnce, which decide
 * the published state. Every start calls stopRun first, and a bad address makes every later start,
 * user read and write fail with its message.
 */
#include "unitsession.h"
#include "addresstext.h"
#include "controlunitlink.h"
#include "countsrun.h"
#include "histogram.h"
#include "histogramrun.h"
#include "settinglimits.h"
#include "sweeprun.h"
#include "unitworker.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Wall-clock seconds since the epoch, with a millisecond fraction; every time field of the
// snapshot uses this unit.
double now()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// A failed reading keeps only its failure text, with rates left zero and reported false. A channel
// the unit sent no count for gets NaN, so it cannot be read as a rate of zero.
RatesValue ratesOf(const CountsReading &reading, double time)
{
    RatesValue value;
    value.held = true;
    value.valid = reading.valid;
    value.failure = reading.failure;
    value.time = time;
    if (reading.valid) {
        for (int channel = 0; channel < Channels::count; ++channel) {
            value.reported[channel] = reading.reported[channel];
            value.rates[channel] = reading.reported[channel] ? reading.rate(channel)
                                                             : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return value;
}

// The unit gave no answer at all: no connection, no reply, or the
// connection closed instead. A reply it sent, however wrong, says it is there.
bool isUnanswered(Exchange::Status status)
{
    return status == Exchange::LinkDown || status == Exchange::NoReply || status == Exchange::ConnectionLost;
}

} // namespace

UnitSession::UnitSession(const QString &addressText, SharedSnapshot *shared, UnitListener *listener,
                         int probeIntervalMs)
    : m_shared(shared),
      m_listener(listener),
      m_link(new ControlUnitLink(this)),
      m_counter(new Counter(m_link)),
      m_countsRun(new CountsRun(m_counter, this)),
      m_sweepRun(new SweepRun(m_counter, this)),
      m_histogramRun(new HistogramRun(m_counter, this)),
      m_probe(new QTimer(this))
{
    // The empty case is tested first, so a missing property and malformed text give different
    // messages.
    const QHostAddress address = AddressText::hostAddress(addressText.trimmed());
    if (addressText.trimmed().isEmpty())
        m_addressProblem = QStringLiteral("no address: the device has no Address property (nor --address option)");
    else if (address.isNull())
        m_addressProblem = QStringLiteral("the device property Address \"%1\" is no address: four numbers of 0 to "
                                          "255, as in 192.168.1.20")
                               .arg(addressText);
    // Nothing else is set up after this: the link gets no address, the runs are not connected and
    // the probe never starts. The session stays in Fault with this message.
    if (!m_addressProblem.isEmpty()) {
        takeFailure(m_addressProblem);
        publishState();
        return;
    }
    m_link->setAddress(address);
    connectRuns();
    // While no run is on, the parameters are read now and then: a unit that
    // went away or came back is told, and the values stay fresh.
    m_probe->setInterval(probeIntervalMs);
    connect(m_probe, &QTimer::timeout, this, [this] {
        if (!isRunOn())
            readParameters(true);
    });
    m_probe->start();
    // A zero timer defers the first read until the thread's event loop runs, after construction.
    // It reads as a user request, so its result always shows in the status.
    QTimer::singleShot(0, this, [this] { readParameters(false); });
}

UnitSession::~UnitSession()
{
    // The runs are stopped and deleted before the counter they use. The link and the timer are
    // children of this object, so QObject deletes them after this body, once the counter is gone.
    stopRun();
    delete m_countsRun;
    delete m_sweepRun;
    delete m_histogramRun;
    delete m_counter;
}

void UnitSession::connectRuns()
{
    connect(m_link, &ControlUnitLink::lateRefusal, this,
            [this](quint64 commandId, const QString &command, const QString &failure) {
                // Only refusals of level writes remembered in m_levelCommandIds are acted on, and
                // removeOne makes each id act once. The snapshot's levels are then taken again
                // from the counter.
                if (m_levelCommandIds.removeOne(commandId)) {
                    showLevelWrite(command, failure);
                    takeKnownLevels();
                }
            });
    connect(m_countsRun, &CountsRun::readingTaken, this, &UnitSession::takeCounts);
    connect(m_sweepRun, &SweepRun::levelMeasured, this, &UnitSession::takeSweepLevel);
    connect(m_sweepRun, &SweepRun::referenceSet, this, [this](int level) {
        update([level](UnitSnapshot &snapshot) {
            snapshot.referenceKnown = true;
            snapshot.reference = level;
            snapshot.referenceTime = now();
        });
    });
    connect(m_sweepRun, &MeasurementRun::finished, this, [this] {
        // Stopping first makes isRunOn false, so publishState resets the run to None and leaves
        // Running.
        m_sweepRun->stop();
        showSweepFinished();
        publishState();
    });
    connect(m_histogramRun, &HistogramRun::readingTaken, this, &UnitSession::takeHistogramReading);
    // All three runs share these handlers; the lambdas capture the run so each message names the
    // one that sent it.
    for (MeasurementRun *run : { static_cast<MeasurementRun *>(m_countsRun), static_cast<MeasurementRun *>(m_sweepRun),
                                 static_cast<MeasurementRun *>(m_histogramRun) }) {
        connect(run, &MeasurementRun::readAgain, this,
                [this, run](const CountsReading &, const QString &why) { showReadingAgain(*run, why); });
        connect(run, &MeasurementRun::counterRestarted, this, &UnitSession::showCounterRestart);
        // A START the unit refused after its wait: the run stops as a Start that failed.
        connect(run, &MeasurementRun::startRefused, this, [this, run] {
            run->stop();
            // Clearing this keeps a later Stop from claiming it came before the first reading.
            m_awaitingFirstReading = false;
            setStatus(QStringLiteral("Start failed: the counter could not be started: %1").arg(run->startFailure()));
            publishState();
        });
    }
}

bool UnitSession::isRunOn() const
{
    return runOn() != nullptr;
}

MeasurementRun *UnitSession::runOn() const
{
    // The first running run is returned, checked in the order counts, sweep, histogram.
    for (MeasurementRun *run : { static_cast<MeasurementRun *>(m_countsRun), static_cast<MeasurementRun *>(m_sweepRun),
                                 static_cast<MeasurementRun *>(m_histogramRun) }) {
        if (run->isRunning())
            return run;
    }
    return nullptr;
}

// The counter's settings belong to the run while it is on, as the window's
// General page cannot be reached then.
bool UnitSession::refuseWhileRunning(const QString &what)
{
    // A bad address is reported as a failure even when no run is on, and before the run test.
    if (!m_addressProblem.isEmpty()) {
        setStatus(QStringLiteral("%1 failed: %2").arg(what, m_addressProblem));
        return true;
    }
    if (!isRunOn())
        return false;
    setStatus(QStringLiteral("%1 refused: a run is on; Stop it first").arg(what));
    return true;
}

void UnitSession::stopRun()
{
    // Stopping leaves the status as it was unless no reading has come yet. It does not publish;
    // the callers do.
    if (MeasurementRun *run = runOn()) {
        run->stop();
        if (m_awaitingFirstReading)
            setStatus(QStringLiteral("Stopped before the first reading"));
    }
    m_awaitingFirstReading = false;
}

void UnitSession::stop()
{
    stopRun();
    publishState();
}

bool UnitSession::isStarted(MeasurementRun &run, MeasurementRun::Start start, UnitSnapshot::Run kind)
{
    switch (start) {
    case MeasurementRun::Start::Started:
        break;
    // Unreachable goes through takeFailure and so publishes Fault. NotStarted only sets the
    // status, so the state stays as it was.
    case MeasurementRun::Start::Unreachable:
        takeFailure(QStringLiteral("Start failed: %1").arg(run.startFailure()));
        publishState();
        return false;
    case MeasurementRun::Start::NotStarted:
        setStatus(QStringLiteral("Start failed: the counter could not be started: %1").arg(run.startFailure()));
        publishState();
        return false;
    }
    reached();
    // The run's clock may already have advanced. If it shows 1500 ms when now() is 1000.0, the
    // start time is 998.5, and a reading at 2.0 run seconds is stamped 1000.5.
    m_runStartTime = now() - run.elapsedMs() / 1000.0;
    m_awaitingFirstReading = true;
    m_awaitingValidReading = true;
    setStatus(QStringLiteral("Started: first reading in %1 s").arg(Wire::numberText(run.intervalMs() / 1000.0)));
    update([kind](UnitSnapshot &snapshot) { snapshot.run = kind; });
    publishState();
    return true;
}

void UnitSession::startCounts(double timeConstant)
{
    // setStatus returns void, so this returns from the method after showing the message.
    if (!m_addressProblem.isEmpty())
        return setStatus(QStringLiteral("Start failed: %1").arg(m_addressProblem));
    // Stopping whatever runs first keeps at most one run on.
    stopRun();
    isStarted(*m_countsRun, m_countsRun->start(timeConstant), UnitSnapshot::Run::Counts);
}

void UnitSession::startHistogram(double timeConstant)
{
    if (!m_addressProblem.isEmpty())
        return setStatus(QStringLiteral("Start failed: %1").arg(m_addressProblem));
    stopRun();
    const MeasurementRun::Start start = m_histogramRun->start(timeConstant);
    // The bars are zeroed at every Start, also one that failed.
    update([](UnitSnapshot &snapshot) {
        snapshot.binsHeld = false;
        snapshot.bins = {};
    });
    isStarted(*m_histogramRun, start, UnitSnapshot::Run::Histogram);
}

void UnitSession::startSweep(const SweepPlan &plan, double timeConstant)
{
    if (!m_addressProblem.isEmpty())
        return setStatus(QStringLiteral("Start failed: %1").arg(m_addressProblem));
    stopRun();
    const MeasurementRun::Start start = m_sweepRun->start(plan, timeConstant);
    // Unlike the histogram's bars, a sweep's levels are cleared only when it starts, so a failed
    // Start keeps the last sweep's table.
    if (start == MeasurementRun::Start::Started) {
        // A run that starts clears the last one's levels at once.
        update([](UnitSnapshot &snapshot) {
            snapshot.sweepHeld = true;
            snapshot.sweepLevels.clear();
            snapshot.sweepRates.clear();
            snapshot.sweepTime = now();
        });
        if (m_listener) {
            // The listener gets a copy taken under the lock, never the live snapshot.
            m_listener->sweepChanged(m_shared->copy());
        }
    }
    isStarted(*m_sweepRun, start, UnitSnapshot::Run::Sweep);
}

// The run argument is ignored: run seconds become wall-clock seconds by adding m_runStartTime.
double UnitSession::runTime(const MeasurementRun &, double seconds) const
{
    return m_runStartTime + seconds;
}

// The gate and the time constant the unit states in a reading; whether the
// unit can be reached.
void UnitSession::takeReadingState(const CountsReading &reading, double time)
{
    // A valid reading clears any fault. A failed one sets a fault only when it got no answer, so a
    // wrong reply leaves the state alone.
    if (reading.valid) {
        reached();
    } else if (isUnansweredReading(reading)) {
        takeFailure(QStringLiteral("Reading failed: %1").arg(reading.failure));
    }
    // The time constant a reading states is stored both as the gate and as the counter's time
    // constant.
    if (reading.timeConstantReported) {
        update([&reading, time](UnitSnapshot &snapshot) {
            snapshot.gateKnown = true;
            snapshot.gate = reading.timeConstant;
            snapshot.gateTime = time;
            snapshot.timeConstantKnown = true;
            snapshot.timeConstant = reading.timeConstant;
            snapshot.parametersTime = time;
        });
    }
}

// A reading carries its failure in words only: those of an exchange that
// got no answer, or of a unit that could not be reached to start its
// counter again.
bool UnitSession::isUnansweredReading(const CountsReading &reading) const
{
    // A reading carries its failure only as text, so each unanswered status is turned into the
    // link's text and compared. Only the wording for Wire::longReplyWaitMs is compared.
    for (const Exchange::Status status : { Exchange::LinkDown, Exchange::NoReply, Exchange::ConnectionLost }) {
        Exchange exchange;
        exchange.status = status;
        if (reading.failure == m_link->failure(exchange, Wire::longReplyWaitMs))
            return true;
    }
    return false;
}

void UnitSession::showReading(const CountsReading &reading)
{
    // Any reading, valid or not, ends the wait for the first one; only a valid one ends the wait
    // for a valid one.
    m_awaitingFirstReading = false;
    if (reading.valid) {
        m_awaitingValidReading = false;
        setStatus(reading.ratesText());
    } else {
        setStatus(QStringLiteral("Reading failed: %1").arg(reading.failure));
    }
}

void UnitSession::takeCounts(double seconds, const CountsReading &reading)
{
    // The snapshot is written and published before the listener is called, and the listener gets
    // the value outside the lock.
    const double time = runTime(*m_countsRun, seconds);
    const RatesValue value = ratesOf(reading, time);
    update([&value](UnitSnapshot &snapshot) { snapshot.counts = value; });
    showReading(reading);
    takeReadingState(reading, time);
    publishState();
    if (m_listener)
        m_listener->countsTaken(value);
}

// A level whose reading failed keeps no row; the sweep still moves on.
void UnitSession::takeSweepLevel(int level, const CountsReading &reading)
{
    // Sweep levels are stamped with the arrival time, not the run's clock.
    const double time = now();
    if (reading.valid) {
        const RatesValue value = ratesOf(reading, time);
        update([level, &value](UnitSnapshot &snapshot) {
            snapshot.sweepLevels.push_back(level);
            // sweepRates holds Channels::count rates per level, in level order. The rates of the
            // level at index i are at [i*count, (i+1)*count), and a channel without a count adds a
            // NaN.
            snapshot.sweepRates.insert(snapshot.sweepRates.end(), value.rates.cbegin(), value.rates.cend());
            snapshot.sweepTime = value.time;
        });
    }
    showReading(reading);
    takeReadingState(reading, time);
    publishState();
    if (m_listener && reading.valid) {
        m_listener->sweepChanged(m_shared->copy());
    }
}

// The bins are differences of neighbouring channels, so they need all four
// counts; a reading that lacks one leaves the bars as they are.
void UnitSession::takeHistogramReading(double seconds, const CountsReading &reading)
{
    const double time = runTime(*m_histogramRun, seconds);
    if (reading.valid) {
        // The valid path sets the flags itself rather than calling showReading, since the status
        // shows the bars and not the rates.
        m_awaitingFirstReading = false;
        m_awaitingValidReading = false;
        const QVector<double> &heights = m_histogramRun->heights();
        update([&heights, time](UnitSnapshot &snapshot) {
            snapshot.binsHeld = true;
            // At most Channels::count heights are copied, and fewer if the run gives fewer.
            for (int bin = 0; bin < Channels::count && bin < heights.size(); ++bin)
                snapshot.bins[bin] = heights[bin];
            snapshot.binsTime = time;
        });
        setStatus(Histogram::text(heights));
    } else {
        showReading(reading);
    }
    takeReadingState(reading, time);
    publishState();
    if (m_listener && reading.valid) {
        m_listener->histogramChanged(m_shared->copy());
    }
}

// A reading that came before a whole gate of it had passed is read again at
// the unit's pace.
void UnitSession::showReadingAgain(const MeasurementRun &run, const QString &why)
{
    // Until a valid reading has come, the status still reads as a Start; after one, it says why
    // the reading is taken again. Both give the wait from firstReadingInMs.
    if (m_awaitingValidReading)
        setStatus(QStringLiteral("Started: first reading in %1 s").arg(Wire::numberText(run.firstReadingInMs() / 1000.0)));
    else
        setStatus(QStringLiteral("Read again in %1 s: %2").arg(Wire::numberText(run.firstReadingInMs() / 1000.0), why));
    // Set again so a Stop during this wait reports that it came before the reading.
    m_awaitingFirstReading = true;
}

// The unit may have been restarted: the parameters it now states, and what
// changed, after the failure that made the connection anew if one is shown.
void UnitSession::showCounterRestart(const CounterRestart &restart)
{
    if (restart.parameters.valid)
        takeParameters(restart.parameters);
    reached();
    QString text = restart.text();
    // After a reading failure, the restart is appended so both show. Otherwise it stands alone
    // with a capital first letter.
    if (m_status.startsWith(QStringLiteral("Reading failed: "))) {
        setStatus(m_status + QStringLiteral("; ") + text);
    } else {
        text[0] = text[0].toUpper();
        setStatus(text);
    }
    publishState();
}

void UnitSession::showSweepFinished()
{
    const QVector<LevelReading> &levels = m_sweepRun->levels();
    // The run's list includes failed levels, which the snapshot drops. Ten levels with two failed
    // show as "Sweep finished: 10 levels, 2 failed".
    const int failed = int(std::count_if(levels.cbegin(), levels.cend(),
                                         [](const LevelReading &level) { return !level.reading.valid; }));
    const QString summary = QStringLiteral("%1 levels, %2 failed").arg(levels.size()).arg(failed);
    QString reason = m_sweepRun->endReason();
    if (reason.isEmpty()) {
        setStatus(QStringLiteral("Sweep finished: ") + summary);
        return;
    }
    reason[0] = reason[0].toUpper();
    setStatus(QStringLiteral("%1; %2").arg(reason, summary));
}

void UnitSession::readParameters(bool probe)
{
    // A probe skips silently while a run is on or the address is bad. A user's Update is refused
    // with a status message.
    if (probe ? (isRunOn() || !m_addressProblem.isEmpty()) : refuseWhileRunning(QStringLiteral("Update")))
        return;
    // Taken before the read so that a probe finding the unit for the first time, or back after a
    // fault, reports it. Routine probes leave the status alone.
    const bool wasFault = !m_fault.isEmpty() || !m_reachedOnce;
    Exchange exchange;
    const CounterParameters parameters = m_counter->readParameters(&exchange);
    if (parameters.valid) {
        takeParameters(parameters);
        reached();
        if (!probe || wasFault) {
            QString status = QStringLiteral("Parameters read from the control unit at %1").arg(m_link->addressText());
            if (!parameters.missingMembers().isEmpty())
                status += QStringLiteral("; the reply holds no number for %1").arg(parameters.missingMembers());
            if (!parameters.outOfRangeMembers().isEmpty())
                status += QStringLiteral("; the reply holds levels out of range: %1").arg(parameters.outOfRangeMembers());
            setStatus(status);
        }
    } else if (isUnanswered(exchange.status)) {
        takeFailure(QStringLiteral("Update failed: %1").arg(parameters.failure));
    } else if (!probe) {
        setStatus(QStringLiteral("Update failed: %1").arg(parameters.failure));
    }
    publishState();
}

// A parameter the reply lacks keeps the value known before.
void UnitSession::takeParameters(const CounterParameters &parameters)
{
    const double time = now();
    update([&parameters, time](UnitSnapshot &snapshot) {
        if (parameters.hasTimeConstant) {
            snapshot.timeConstantKnown = true;
            snapshot.timeConstant = parameters.timeConstant;
        }
        snapshot.parametersTime = time;
    });
    // The counter's known levels are copied too, so they get the same parametersTime.
    takeKnownLevels();
}

void UnitSession::takeKnownLevels()
{
    const auto levels = m_counter->knownTriggerLevels();
    const auto known = m_counter->triggerLevelsKnown();
    const double time = now();
    update([&levels, &known, time](UnitSnapshot &snapshot) {
        snapshot.triggerLevels = levels;
        snapshot.triggerLevelsKnown = known;
        snapshot.parametersTime = time;
    });
}

void UnitSession::showLevelWrite(const QString &command, const QString &failure)
{
    // An empty failure means the unit accepted the command: "OK"; otherwise the failure shows as
    // "Error (...)".
    const QString status = failure.isEmpty() ? QStringLiteral("OK") : QStringLiteral("Error (%1)").arg(failure);
    setStatus(QStringLiteral("Query: \"%1\", Status: %2").arg(command, status));
}

// Each level as the window writes the box left: the short wait, and an
// answer that comes a little after it read soon, not only with the next
// command.
void UnitSession::writeTriggerLevels(const std::vector<int> &millivolts)
{
    if (refuseWhileRunning(QStringLiteral("Writing the trigger levels")))
        return;
    // Only the first Channels::count values are written. Extra values are ignored, and with fewer
    // values the remaining channels stay as they were.
    for (int channel = 0; channel < int(millivolts.size()) && channel < Channels::count; ++channel) {
        const LevelWrite write = m_counter->setLevel(channel, Wire::voltsFromMillivolts(millivolts[channel]));
        showLevelWrite(write.command, write.failure);
        // With no reply yet, the command's id is kept so a late refusal can be matched. The list
        // keeps the newest Channels::count ids, and the link reads late answers after the long
        // wait.
        if (write.exchange.status == Exchange::NoReply) {
            m_levelCommandIds.append(write.exchange.commandId);
            if (m_levelCommandIds.size() > Channels::count)
                m_levelCommandIds.removeFirst();
            QTimer::singleShot(Wire::longReplyWaitMs, m_link, &ControlUnitLink::readLateAnswers);
        }
        // The first write not set ends the loop, so later channels are not written. The status
        // showLevelWrite just set becomes the fault text only when the unit gave no answer.
        if (!write.isSet()) {
            if (isUnanswered(write.exchange.status))
                takeFailure(m_status);
            break;
        }
        reached();
    }
    takeKnownLevels();
    publishState();
}

void UnitSession::writeReference(int millivolts)
{
    if (refuseWhileRunning(QStringLiteral("Writing the reference")))
        return;
    const LevelWrite write = m_counter->setReference(millivolts);
    showLevelWrite(write.command, write.failure);
    if (write.isSet()) {
        reached();
        // The snapshot takes the requested value, not one read back from the unit.
        update([millivolts](UnitSnapshot &snapshot) {
            snapshot.referenceKnown = true;
            snapshot.reference = millivolts;
            snapshot.referenceTime = now();
        });
    } else if (isUnanswered(write.exchange.status)) {
        takeFailure(m_status);
    }
    publishState();
}

void UnitSession::writeTimeConstant(double timeConstant)
{
    if (refuseWhileRunning(QStringLiteral("Writing the time constant")))
        return;
    QString failure;
    // The time constant is written by starting the counter with it, so the status shows the start
    // command.
    const Exchange exchange = m_counter->start(timeConstant, &failure);
    showLevelWrite(Wire::startCommand(timeConstant), failure);
    if (failure.isEmpty()) {
        reached();
        update([timeConstant](UnitSnapshot &snapshot) {
            snapshot.timeConstantKnown = true;
            snapshot.timeConstant = timeConstant;
            snapshot.parametersTime = now();
        });
    } else if (exchange.status == Exchange::LinkDown || exchange.status == Exchange::ConnectionLost) {
        takeFailure(m_status);
    }
    publishState();
}

void UnitSession::takeFailure(const QString &status)
{
    m_fault = status;
    setStatus(status);
}

void UnitSession::reached()
{
    m_fault.clear();
    m_reachedOnce = true;
}

void UnitSession::setStatus(const QString &status)
{
    m_status = status;
    update([&status](UnitSnapshot &snapshot) { snapshot.status = status; });
}

// The mutex is not recursive, so a change must not call update or copy, or the thread deadlocks.
void UnitSession::update(const std::function<void(UnitSnapshot &)> &change)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    change(m_shared->snapshot);
}

// Fault while the unit cannot be reached, a run or not; Running while one
// is on; On once it has been reached.
void UnitSession::publishState()
{
    // Precedence is Fault, then Running, then On, then Init. A run that is on while the link is
    // down publishes Fault and keeps its run kind.
    UnitSnapshot::State state = UnitSnapshot::State::Init;
    if (!m_fault.isEmpty())
        state = UnitSnapshot::State::Fault;
    else if (isRunOn())
        state = UnitSnapshot::State::Running;
    else if (m_reachedOnce)
        state = UnitSnapshot::State::On;
    const bool running = isRunOn();
    update([state, running](UnitSnapshot &snapshot) {
        snapshot.state = state;
        if (!running)
            snapshot.run = UnitSnapshot::Run::None;
    });
}
