#ifndef MEASUREMENTRUN_H
#define MEASUREMENTRUN_H

#include "counterrestart.h"
#include "runpace.h"
#include "runrecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Counter;
class QTimer;

// How long a run of readings lasts: a number of readings, or as long as a
// poll starts within a duration. Neither: until it is stopped.
//
// A number of readings counts those that did not fail, the rows of the run: a
// failed one is read again at the next poll. The run gives up once as many
// readings have failed as it asked for, so a unit that cannot be reached
// costs no more polls than it would have with every reading answered.
struct RunLength
{
    int readings = 0;
    qint64 durationMs = 0;
};

// One measurement against the counter, driven by Qt's event loop: it starts
// the counter, polls it on a timer at the pace RunPace keeps, holds what the
// polls gave and says so. The window and the command-line tool drive the same
// runs; the kinds of run derive from this one.
//
// A unit reached on a connection the link made anew during the run may have
// lost its counter's settings (it was restarted): a reply on such a
// connection is no reading of the run, and before the next reading the
// counter is started again at the run's time constant, its parameters are
// read and told (counterRestarted), and the next reading is judged as a first
// one. While it cannot be started again, the readings fail with the reason.
class MeasurementRun : public QObject
{
    Q_OBJECT

public:
    enum class Start { Started, Unreachable, NotStarted };

    ~MeasurementRun() override;

    bool isRunning() const { return m_running; }
    // Why the last start failed, in words for the operator; empty when it started.
    QString startFailure() const { return m_startFailure; }
    // The unit refused the START of a run that had begun (see startRefused).
    bool isStartRefused() const { return m_startRefused; }
    // No more polls; what the run holds stays until the next start.
    void stop();

    // The wait until the next poll.
    int intervalMs() const { return m_pace.intervalMs(); }
    // The wait until a reading can be the run's (see RunPace).
    int firstReadingInMs() const { return m_pace.firstReadingInMs(); }
    // The time constant the unit last stated in this run, the one asked for
    // until it stated one.
    double timeConstant() const { return m_pace.timeConstant(); }
    // Since the counter was started.
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }
    // The readings taken so far, failed ones too, those read again not.
    int readingCount() const { return m_readings; }
    // The failed readings among them.
    int failedReadingCount() const { return m_failedReadings; }
    // The failed readings among them that the unit answered with the counts
    // it had sent before their setting, twice: the program cannot tell them
    // from a gate that ended before it.
    int indistinctReadingCount() const { return m_indistinctReadings; }
    // How many readings a run of a known length takes in all, at the pace
    // now and with the failures so far; 0 for a run that goes on until it is
    // stopped.
    virtual int expectedReadings() const;
    // The reference (DAC 15) in millivolts as the run began, as the program
    // knew it then (see Counter::knownReference): what a counts or histogram
    // run measures at, and where a sweep started from before it set its own
    // levels. nullopt when not known.
    std::optional<int> referenceAtStart() const { return m_referenceAtStart; }
    // Why the run ended before its length ("the sweep ended before 120 mV:
    // ..."), in words for the operator; empty when it ended by its length or
    // was stopped.
    QString endReason() const { return m_endReason; }
    // What the run was, for its data file's metadata, as far as it has come:
    // its end is null while it goes on.
    const RunRecord &record() const { return m_record; }
    // A run whose counter does not know all four trigger levels reads them
    // ("PARAMS?") before its START, for its record. Off unless asked for: the
    // front ends that write metadata ask.
    void setReadsLevelsAtStart(bool reads) { m_readsLevelsAtStart = reads; }

signals:
    // A reading is no reading of the run, and is read again intervalMs()
    // later: it came before its setting had stood a whole gate of the time
    // constant it states, or it held the counts sent before the setting. why
    // says which.
    void readAgain(const CountsReading &reading, const QString &why);
    // The counter was started again after the connection was made anew.
    void counterRestarted(const CounterRestart &restart);
    // The run came to its end by itself: its length, the sweep's last level,
    // or a reason to end it (endReason()).
    void finished();
    // The unit refused the run's START after its wait: the run has stopped,
    // as one that did not start (see startFailure).
    void startRefused();
    // The reference the run began at was refused by the unit after its wait:
    // referenceAtStart() and the record say now the level the run measures at.
    void referenceAtStartChanged();

protected:
    MeasurementRun(Counter *counter, QObject *parent);

    Counter *counter() const { return m_counter; }
    RunPace &pace() { return m_pace; }
    // Connects when need be; false with the failure set when the unit cannot be reached.
    bool connectToUnit();
    Start failStart(Start why, const QString &failure);
    // The START written, by its command id: a refusal of it read later ends
    // the run as one that did not start.
    void setStartCommand(quint64 commandId) { m_startCommandId = commandId; }
    void failStartLate(const QString &failure);
    // A new run of kind at pace, before its counter is started: nothing
    // taken yet; its record begins with what the counter knows now.
    void prepare(const QString &kind, const RunPace &pace);
    RunRecord &recordInProgress() { return m_record; }
    // A reading that failed counts in the record.
    // The counter has started: the clock runs and the first poll comes an
    // interval later.
    void begin(const RunLength &length);
    // A poll of a run whose readings follow one another: reads the counts,
    // and hands a reading of the run to take.
    void pollReadings();
    // The counts of a poll, read by read unless the unit cannot be reached or
    // the counter could not be started again; a reply that came on a
    // connection made anew is a failed reading.
    CountsReading readRunCounts(const std::function<CountsReading()> &read);
    // Lets the pace judge a reading (see RunPace::take); one it does not take
    // is read again, and said so.
    bool takeIntoPace(CountsReading &reading, int waitedMs);
    virtual void takeReading(double seconds, CountsReading &reading);
    // One more reading is the run's.
    void countReading() { m_record.readingsTaken = ++m_readings; }
    // A reading of the run, as the run took it (a histogram fails one that
    // lacks a channel), counted among the failed ones if it failed.
    void countIfFailed(const CountsReading &reading);
    // Polls again after the interval the pace now keeps, counted from now
    // when restart is set (after a sweep's level was set).
    void keepPace(bool restart);
    void end(const QString &reason = QString());

private:
    virtual void poll() = 0;
    // Starts the counter again at the run's time constant, as the run started
    // it; why it did not take, empty when it did.
    virtual QString startCounterAgain(double timeConstant);
    // Why the run cannot go on after restart; empty when it can.
    virtual QString reasonToEnd(const CounterRestart &restart) const;
    void pollWhenDue();
    bool isConnectionNew() const;
    bool restartCounter();
    double requiredAfterRestart() const;
    bool isNextPollWithinLength() const;
    bool isReadingCountReached() const;
    QString readingCountEndReason() const;
    void takeLateRefusal(quint64 commandId, const QString &failure);
    void takeReferenceRefusal(quint64 commandId);
    void noteRestart(const CounterRestart &restart);

    Counter *m_counter;
    QTimer *m_timer;
    // A poll that came sooner than a gate after the last reply waits here.
    QTimer *m_deferredPoll;
    RunPace m_pace;
    QElapsedTimer m_clock;
    RunLength m_length;
    qint64 m_lastPollMs = 0;
    int m_readings = 0;
    int m_failedReadings = 0;
    int m_indistinctReadings = 0;
    std::optional<int> m_referenceAtStart;
    // The reference write referenceAtStart came from, while its refusal may
    // still come, and the level its refusal leaves.
    quint64 m_referenceCommandId = 0;
    std::optional<int> m_referenceIfRefused;
    bool m_running = false;
    QString m_startFailure;
    quint64 m_startCommandId = 0;
    // The START sent again on a connection made anew, and its refusal, read
    // after its wait.
    quint64 m_restartCommandId = 0;
    bool m_restarting = false;
    QString m_restartRefusal;
    bool m_startRefused = false;
    QString m_endReason;
    // The link's connection the counter was last started on.
    quint64 m_connectionSerial = 0;
    bool m_restartDue = false;
    bool m_restartedInsteadOfReading = false;
    // Why the poll under way reads nothing: the unit cannot be reached, or
    // the counter could not be started again.
    QString m_pollFailure;
    RunRecord m_record;
    bool m_readsLevelsAtStart = false;
};

#endif // MEASUREMENTRUN_H
