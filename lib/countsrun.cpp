#include "countsrun.h"
#include "controlunitlink.h"
#include "counter.h"

#include <algorithm>

CountsRun::CountsRun(Counter *counter, QObject *parent)
    : MeasurementRun(counter, parent)
{
}

// The unit's answer to START, if any, is not waited for; the first poll reads
// it ahead of its reply, and a refusal then ends the run as one that did not
// start.
MeasurementRun::Start CountsRun::start(double timeConstant, const RunLength &length)
{
    if (!connectToUnit())
        return Start::Unreachable;
    const quint64 startCommand = counter()->startWithoutWaiting(timeConstant);
    if (startCommand == 0)
        return failStart(Start::Unreachable, counter()->link()->failure(Exchange(), Wire::connectWaitMs));
    setStartCommand(startCommand);
    m_readings.clear();
    prepare(QStringLiteral("counts"), RunPace(timeConstant, RunPace::Follow::AskedTimeConstant));
    begin(length);
    return Start::Started;
}

void CountsRun::poll()
{
    pollReadings();
}

QString CountsRun::startCounterAgain(double timeConstant)
{
    const quint64 startCommand = counter()->startWithoutWaiting(timeConstant);
    if (startCommand != 0) {
        setStartCommand(startCommand);
        return QString();
    }
    return counter()->link()->failure(Exchange(), Wire::connectWaitMs);
}

void CountsRun::takeReading(double seconds, CountsReading &reading)
{
    m_readings.append({ seconds, reading });
    const auto kept = std::find_if(m_readings.begin(), m_readings.end(), [this, seconds](const TimedReading &taken) {
        return taken.seconds >= seconds - m_keptSeconds;
    });
    m_readings.erase(m_readings.begin(), kept);
    emit readingTaken(seconds, reading);
}
