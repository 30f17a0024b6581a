#ifndef UNITSESSION_H
#define UNITSESSION_H

#include "counter.h"
#include "measurementrun.h"
#include "sweepplan.h"
#include "unitsnapshot.h"

#include <QHostAddress>
#include <QObject>
#include <QVector>

#include <functional>
#include <mutex>
#include <vector>

class ControlUnitLink;
class CountsRun;
class HistogramRun;
class QTimer;
class SweepRun;
class UnitListener;

// The snapshot of a unit, shared between its thread, which writes it, and
// the callers, which copy it.
struct SharedSnapshot
{
    mutable std::mutex mutex;
    UnitSnapshot snapshot;

    // A copy taken under the lock.
    UnitSnapshot copy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return snapshot;
    }
};

// The work on one control unit, living on the unit's thread: the link, the
// counter and the three runs of the library, the state and the status text
// the window's status line would show. Every change goes to the shared
// snapshot at once.
class UnitSession : public QObject
{
public:
    UnitSession(const QString &addressText, SharedSnapshot *shared, UnitListener *listener, int probeIntervalMs);
    ~UnitSession() override;

    void startCounts(double timeConstant);
    void startHistogram(double timeConstant);
    void startSweep(const SweepPlan &plan, double timeConstant);
    void stop();
    void readParameters(bool probe);
    void writeTriggerLevels(const std::vector<int> &millivolts);
    void writeReference(int millivolts);
    void writeTimeConstant(double timeConstant);

private:
    void connectRuns();
    bool isRunOn() const;
    MeasurementRun *runOn() const;
    bool refuseWhileRunning(const QString &what);
    void stopRun();
    bool isStarted(MeasurementRun &run, MeasurementRun::Start start, UnitSnapshot::Run kind);
    void takeCounts(double seconds, const CountsReading &reading);
    void takeSweepLevel(int level, const CountsReading &reading);
    void takeHistogramReading(double seconds, const CountsReading &reading);
    void takeReadingState(const CountsReading &reading, double time);
    bool isUnansweredReading(const CountsReading &reading) const;
    void showReading(const CountsReading &reading);
    void showReadingAgain(const MeasurementRun &run, const QString &why);
    void showCounterRestart(const CounterRestart &restart);
    void showSweepFinished();
    void showLevelWrite(const QString &command, const QString &failure);
    void takeParameters(const CounterParameters &parameters);
    void takeKnownLevels();
    // A failure that left the link down: the unit cannot be reached.
    void takeFailure(const QString &status);
    void reached();
    void setStatus(const QString &status);
    void update(const std::function<void(UnitSnapshot &)> &change);
    void publishState();
    double runTime(const MeasurementRun &run, double seconds) const;

    SharedSnapshot *m_shared;
    UnitListener *m_listener;
    QString m_addressProblem;
    ControlUnitLink *m_link = nullptr;
    Counter *m_counter = nullptr;
    CountsRun *m_countsRun = nullptr;
    SweepRun *m_sweepRun = nullptr;
    HistogramRun *m_histogramRun = nullptr;
    QTimer *m_probe = nullptr;
    // Why the unit cannot be reached; empty while it can.
    QString m_fault;
    bool m_reachedOnce = false;
    QString m_status;
    bool m_awaitingFirstReading = false;
    bool m_awaitingValidReading = false;
    // The wall clock, in seconds since the epoch, when the run's clock started.
    double m_runStartTime = 0;
    QVector<quint64> m_levelCommandIds;
};

#endif // UNITSESSION_H
