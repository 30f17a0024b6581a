#ifndef GATECLOCKUNIT_H
#define GATECLOCKUNIT_H

#include "fakeunit.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

#include <array>

struct CountsReading;

// A control unit whose counts tell which gate they were taken over, so that a
// test sees any gate read twice or read before its setting. Gates of the time
// constant of the last START run back to back from it, and "DATA?" answers
// the latest complete one: Channel0 its number in its run (from 1), Channel1
// the run (1 from power-on, one more with each START and power cycle),
// Channel2 and Channel3 when it began and ended, in microseconds on the
// unit's clock (whole milliseconds): counts as large as a real source's, which
// two gates would not give by chance.
// Until the first gate of a run is complete, it answers the last gate of the
// run before (zeros after power-on), as units do. "PARAMS?" tells the time
// constant and the trigger levels; "START" and "DAC" are acknowledged "OK".
class GateClockUnit
{
public:
    struct Gate
    {
        int run = 0;
        qint64 number = 0;
        qint64 beganMs = 0;
        qint64 endedMs = 0;

        bool operator==(const Gate &other) const { return run == other.run && number == other.number; }
    };
    // The gate a reading of this unit holds.
    static Gate gateOf(const CountsReading &reading);

    static constexpr double powerOnTimeConstant = 0.1;
    // The trigger levels at power-on, in volts (0 beyond the first four).
    static constexpr std::array<double, Channels::count> powerOnLevels { 0.05, 0.15, 0.3, 0.5 };

    explicit GateClockUnit(quint16 port = Wire::commandPort);

    FakeUnit &fake() { return m_fake; }
    qint64 nowMs() const;

    // A START from another client of the unit, right after the unit answers
    // its dataCount-th "DATA?": the last gate of the run before is the one
    // answered.
    void startFromElsewhereAfterData(int dataCount, double timeConstant);
    // The unit was switched off and on: its connections are gone, and its
    // counter runs from power-on with the power-on settings.
    void powerCycle();

    // Whether a run began with a START, not at power-on.
    bool isStartedRun(int run) const;
    // When the reference (DAC 15) was last set to millivolts; -1 if never.
    qint64 levelSetMs(int millivolts) const;

private:
    QByteArray data();
    QByteArray start(const QByteArray &command);
    QByteArray setLevel(const QByteArray &command);
    QByteArray params();
    void startRun(double timeConstant, bool started, qint64 atMs);
    Gate latestGate(qint64 atMs) const;

    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    double m_timeConstant = powerOnTimeConstant;
    qint64 m_runStartMs = 0;
    int m_run = 0;
    Gate m_previousRunGate;
    QHash<int, bool> m_startedRuns;
    QHash<int, qint64> m_levelSetMs;
    std::array<double, Channels::count> m_levels = powerOnLevels;
    int m_dataCount = 0;
    int m_startAfterData = 0;
    double m_startElsewhereAt = 0;
    // Last, so that it stops answering before the rest is gone.
    FakeUnit m_fake;
};

#endif // GATECLOCKUNIT_H
