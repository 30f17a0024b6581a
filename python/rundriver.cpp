/*
 * Builds one measurement run of the kind a RunRequest names, wires its signals, and turns what it
 * reports into RunEvents pushed onto a shared RunFeed for another thread to take. start() makes
 * the run and connects the reading signal of that kind. It then connects the signals common to
 * every run through connectRun(), and only after that starts the run. finish() is the one place
 * that stops the run and pushes the Ended event. m_ended makes it act once, whether the run
 * finished, refused its start, failed to start or was stopped from outside.
 */
#include "rundriver.h"
#include "countsrun.h"
#include "histogramrun.h"
#include "runfeed.h"
#include "sweeprun.h"

#include <utility>

// The counter is only borrowed and never deleted here. The request is held by value, so the
// caller's copy can change without reaching a run under way.
RunDriver::RunDriver(Counter *counter, const RunRequest &request, std::shared_ptr<RunFeed> feed)
    : m_counter(counter),
      m_request(request),
      m_feed(std::move(feed))
{
}

// Destroying m_run deletes the run object that start() made, and with it every connection that has
// the run as sender.
RunDriver::~RunDriver() = default;

void RunDriver::start()
{
    // Each case below overwrites this with what that run's own start() reports.
    MeasurementRun::Start start = MeasurementRun::Start::NotStarted;
    switch (m_request.kind) {
    case RunRequest::Kind::Counts: {
        // m_run owns the run at once. The raw pointer serves only the kind-specific calls and the
        // lambda, whose connection goes away with the run it is connected to.
        auto *run = new CountsRun(m_counter);
        m_run.reset(run);
        QObject::connect(run, &CountsRun::readingTaken, [this, run](double seconds, const CountsReading &reading) {
            // The number is the run's reading count at the moment of the signal. Counts have no
            // sweep level, so 0 goes out.
            pushReading(run->readingCount(), seconds, 0, reading);
        });
        connectRun();
        start = run->start(m_request.timeConstant, m_request.length);
        break;
    }
    case RunRequest::Kind::Sweep: {
        auto *run = new SweepRun(m_counter);
        m_run.reset(run);
        QObject::connect(run, &SweepRun::levelMeasured, [this, run](int level, const CountsReading &reading) {
            // A sweep's signal carries no seconds, so they come from the run's elapsed
            // milliseconds: 2500 ms gives 2.5 s.
            pushReading(run->readingCount(), run->elapsedMs() / 1000.0, level, reading);
        });
        connectRun();
        start = run->start(m_request.plan, m_request.timeConstant);
        break;
    }
    case RunRequest::Kind::Histogram: {
        auto *run = new HistogramRun(m_counter);
        m_run.reset(run);
        // replace in the request means each reading replaces the bars, so the run is cumulative
        // exactly when replace is false.
        run->setCumulative(!m_request.replace);
        QObject::connect(run, &HistogramRun::readingTaken, [this, run](double seconds, const CountsReading &reading) {
            RunEvent event;
            event.kind = RunEvent::Kind::Reading;
            event.number = run->readingCount();
            event.seconds = seconds;
            event.reading = reading;
            // The bar heights after this reading are copied into the event's fixed array, one per
            // channel.
            for (int bin = 0; bin < Channels::count; ++bin)
                event.bins[bin] = run->heights().value(bin);
            m_feed->push(std::move(event));
        });
        connectRun();
        start = run->start(m_request.timeConstant, m_request.length);
        break;
    }
    }
    // Started goes out alone. Any other outcome sends NotStarted with the run's stated failure,
    // followed by Ended through finish(false).
    RunEvent event;
    if (start == MeasurementRun::Start::Started) {
        event.kind = RunEvent::Kind::Started;
        m_feed->push(std::move(event));
        return;
    }
    event.kind = RunEvent::Kind::NotStarted;
    event.start = start;
    event.text = m_run->startFailure();
    m_feed->push(std::move(event));
    // Ended is pushed even for a run that never started, so a caller waiting for Ended gets one in
    // this case too.
    finish(false);
}

// Every run reads the trigger levels first when they are not known, so that
// its metadata holds them.
void RunDriver::connectRun()
{
    // Called from each case of start() before that run's start(), so these signals are wired by
    // the time the run begins.
    MeasurementRun *run = m_run.get();
    run->setReadsLevelsAtStart(true);
    // finished and startRefused both end the driver as not stopped from outside. The Ended event
    // tells them apart through startRefused.
    QObject::connect(run, &MeasurementRun::finished, [this] { finish(false); });
    QObject::connect(run, &MeasurementRun::startRefused, [this] { finish(false); });
    // Only counted here; the total goes out with the Ended event.
    QObject::connect(run, &MeasurementRun::readAgain, [this] { ++m_readAgain; });
    QObject::connect(run, &MeasurementRun::counterRestarted, [this](const CounterRestart &restart) {
        RunEvent event;
        event.kind = RunEvent::Kind::Message;
        event.text = restart.text();
        m_feed->push(std::move(event));
    });
}

// Used by the counts and sweep runs. Histogram readings build their own event so that the bars can
// be added.
void RunDriver::pushReading(int number, double seconds, int level, const CountsReading &reading)
{
    RunEvent event;
    event.kind = RunEvent::Kind::Reading;
    event.number = number;
    event.seconds = seconds;
    event.level = level;
    event.reading = reading;
    m_feed->push(std::move(event));
}

void RunDriver::stop()
{
    // A stop after the run ended, or a second stop, pushes nothing.
    if (m_ended)
        return;
    finish(true);
}

void RunDriver::finish(bool stopped)
{
    if (m_ended)
        return;
    m_ended = true;
    // The run is stopped before its summary is read below. m_ended is already set, so any signal
    // that re-enters finish returns at once.
    m_run->stop();
    RunEvent event;
    event.kind = RunEvent::Kind::Ended;
    event.end.stopped = stopped;
    event.end.startRefused = m_run->isStartRefused();
    event.end.startFailure = m_run->startFailure();
    event.end.endReason = m_run->endReason();
    event.end.readings = m_run->readingCount();
    event.end.indistinctReadings = m_run->indistinctReadingCount();
    event.end.readAgain = m_readAgain;
    event.end.timeConstant = m_run->timeConstant();
    event.end.record = m_run->record();
    // A record that names no program is marked as coming from the Python module.
    if (event.end.record.program.isEmpty())
        event.end.record.program = QStringLiteral("tavik (Python module)");
    m_feed->push(std::move(event));
}
