/*
 * Simulates a unit whose counts encode the gate they cover, by answering the FakeUnit's commands
 * through responders that all share one mutex-guarded run state. Each START or scheduled start
 * ends the current run and begins a new one at the current clock time, and gates are computed from
 * that start time rather than stored. A "DATA?" reply is derived from the run's start and time
 * constant at the moment it is asked.
 */
#include "gateclockunit.h"

#include "countsreading.h"

#include <QStringList>

#include <cmath>

GateClockUnit::Gate GateClockUnit::gateOf(const CountsReading &reading)
{
    Gate gate;
    // Inverts data(): the two time counts arrive in microseconds and go back to whole
    // milliseconds.
    gate.number = qint64(reading.counts[0]);
    gate.run = int(reading.counts[1]);
    gate.beganMs = qint64(reading.counts[2]) / 1000;
    gate.endedMs = qint64(reading.counts[3]) / 1000;
    return gate;
}

GateClockUnit::GateClockUnit(quint16 port)
    : m_fake(port)
{
    // The clock starts before run 1 so that run 1 begins at 0 ms on it.
    m_clock.start();
    startRun(powerOnTimeConstant, false, 0);
    m_fake.setResponder("DATA?", [this](const QByteArray &) { return data(); });
    m_fake.setResponder("START", [this](const QByteArray &command) { return start(command); });
    m_fake.setResponder("DAC", [this](const QByteArray &command) { return setLevel(command); });
    m_fake.setResponder("PARAMS?", [this](const QByteArray &) { return params(); });
}

qint64 GateClockUnit::nowMs() const
{
    return m_clock.elapsed();
}

void GateClockUnit::startFromElsewhereAfterData(int dataCount, double timeConstant)
{
    QMutexLocker lock(&m_mutex);
    m_startAfterData = dataCount;
    m_startElsewhereAt = timeConstant;
}

void GateClockUnit::powerCycle()
{
    {
        QMutexLocker lock(&m_mutex);
        m_previousRunGate = Gate();
        // Previous gate is zeroed, so "DATA?" answers zeros until the first gate of the new run
        // completes.
        m_levels = powerOnLevels;
        m_run = m_run + 1;
        m_startedRuns.insert(m_run, false);
        m_timeConstant = powerOnTimeConstant;
        m_runStartMs = nowMs();
    }
    m_fake.dropConnections();
}

bool GateClockUnit::isStartedRun(int run) const
{
    QMutexLocker lock(&m_mutex);
    return m_startedRuns.value(run, false);
}

qint64 GateClockUnit::levelSetMs(int millivolts) const
{
    QMutexLocker lock(&m_mutex);
    return m_levelSetMs.value(millivolts, -1);
}

QByteArray GateClockUnit::data()
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = nowMs();
    Gate gate = latestGate(now);
    double timeConstant = m_timeConstant;
    // Number 0 means no gate of this run is complete yet; the previous run's gate is answered with
    // its own time constant, taken from its span.
    if (gate.number == 0) {
        gate = m_previousRunGate;
        timeConstant = gate.run == 0 ? powerOnTimeConstant : (gate.endedMs - gate.beganMs) / 1000.0;
    }
    // The count only increases, so the default target of 0 never fires; the start comes after the
    // gate is chosen, so this reply still shows the run before.
    if (++m_dataCount == m_startAfterData)
        startRun(m_startElsewhereAt, true, now);
    return FakeUnit::dataReply(timeConstant, double(gate.number), gate.run, double(gate.beganMs) * 1000,
                               double(gate.endedMs) * 1000);
}

QByteArray GateClockUnit::start(const QByteArray &command)
{
    QMutexLocker lock(&m_mutex);
    // For "START 0.5" the new run has 0.5 s gates.
    startRun(command.mid(int(qstrlen("START"))).trimmed().toDouble(), true, nowMs());
    return "OK";
}

QByteArray GateClockUnit::setLevel(const QByteArray &command)
{
    const QList<QByteArray> parts = command.mid(int(qstrlen("DAC"))).trimmed().split(',');
    const int channel = parts.value(0).toInt();
    const double volts = parts.value(1).toDouble();
    QMutexLocker lock(&m_mutex);
    // For "DAC 2,0.3", trigger channel 2 becomes 0.3 V; only the reference channel records a time,
    // and other channels are ignored.
    if (channel >= 0 && channel < int(m_levels.size()))
        m_levels[size_t(channel)] = volts;
    else if (channel == Wire::referenceDacChannel)
        m_levelSetMs.insert(Wire::millivoltsFromVolts(volts), nowMs());
    return "OK";
}

QByteArray GateClockUnit::params()
{
    QMutexLocker lock(&m_mutex);
    QString reply = QStringLiteral(R"({"TimeConst":%1)").arg(m_timeConstant);
    for (int channel = 0; channel < int(m_levels.size()); ++channel)
        reply += QStringLiteral(R"(,"%1":%2)").arg(Channels::triggerMember(channel)).arg(m_levels[size_t(channel)]);
    return (reply + QLatin1Char('}')).toLatin1();
}

// Called with the mutex held.
void GateClockUnit::startRun(double timeConstant, bool started, qint64 atMs)
{
    const Gate last = latestGate(atMs);
    // A run ended before its first gate completed keeps the older previous gate.
    if (last.number > 0)
        m_previousRunGate = last;
    m_timeConstant = timeConstant;
    m_runStartMs = atMs;
    m_startedRuns.insert(++m_run, started);
}

GateClockUnit::Gate GateClockUnit::latestGate(qint64 atMs) const
{
    Gate gate;
    if (m_run == 0)
        return gate;
    const double gateMs = m_timeConstant * 1000;
    gate.run = m_run;
    // With 0.1 s gates, 250 ms into the run gives number 2, which began at 100 ms and ended at 200
    // ms after the run start.
    gate.number = qint64(std::floor((atMs - m_runStartMs) / gateMs));
    gate.beganMs = m_runStartMs + qint64(std::llround((gate.number - 1) * gateMs));
    gate.endedMs = m_runStartMs + qint64(std::llround(gate.number * gateMs));
    return gate;
}
