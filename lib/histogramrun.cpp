/*
 * HistogramRun holds the bars, the gate seconds they stand for and the time of the last reading
 * taken. start zeroes them, connects, sends START and begins the base run's polling. Each poll
 * goes through pollReadings, which calls takeReading back with the reading.
 */
#include "histogramrun.h"
#include "counter.h"
#include "histogram.h"

HistogramRun::HistogramRun(Counter *counter, QObject *parent)
    : MeasurementRun(counter, parent),
      m_heights(Channels::count, 0.0)
{
}

MeasurementRun::Start HistogramRun::start(double timeConstant, const RunLength &length)
{
    reset();
    if (!connectToUnit())
        return Start::Unreachable;
    QString failure;
    const Exchange exchange = counter()->start(timeConstant, &failure);
    if (!failure.isEmpty())
        return failStart(exchange.linkUp() ? Start::NotStarted : Start::Unreachable, failure);
    setStartCommand(exchange.commandId);
    prepare(QStringLiteral("histogram"), RunPace(timeConstant, RunPace::Follow::StatedTimeConstant));
    // The record notes the mode the run starts in; setCumulative keeps it current.
    recordInProgress().hasCumulative = true;
    recordInProgress().cumulative = m_cumulative;
    begin(length);
    return Start::Started;
}

void HistogramRun::reset()
{
    m_heights.fill(0.0, Channels::count);
    m_gateSeconds = 0;
    m_lastReadingSeconds = -1;
}

void HistogramRun::poll()
{
    pollReadings();
}

void HistogramRun::takeReading(double seconds, CountsReading &reading)
{
    if (Histogram::takeReading(reading, m_cumulative, m_heights)) {
        m_lastReadingSeconds = seconds;
        // With gates of 0.5 s, three cumulative readings give 1.5 s; replacing bars give 0.5 s.
        m_gateSeconds = m_cumulative ? m_gateSeconds + reading.timeConstant : reading.timeConstant;
    }
    // Emitted for a failed reading too, after the bars were left alone.
    emit readingTaken(seconds, reading);
}

