#ifndef RUNFEED_H
#define RUNFEED_H

#include "channels.h"
#include "countsreading.h"
#include "measurementrun.h"
#include "runrecord.h"

#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// How a run ended, as its thread saw it.
struct RunEnd
{
    // Stopped from outside (close, Ctrl-C, a stream left early), not by its length.
    bool stopped = false;
    // The unit refused the START after its wait: nothing read is the run's.
    bool startRefused = false;
    QString startFailure;
    // Why it ended before its length (a sweep whose trigger levels changed).
    QString endReason;
    int readings = 0;
    int indistinctReadings = 0;
    int readAgain = 0;
    // The time constant the unit last stated.
    double timeConstant = 0;
    // What the run was, for the metadata.
    RunRecord record;
};

// One thing a run did, handed from the run's thread to the caller's.
struct RunEvent
{
    enum class Kind { Started, NotStarted, Reading, Message, Ended };

    Kind kind = Kind::Message;
    // NotStarted: Unreachable or NotStarted, with the reason in text.
    MeasurementRun::Start start = MeasurementRun::Start::Started;
    QString text;
    // Reading: its number in the run, the seconds since the start, the level
    // of a sweep, the reading, the histogram's bars after it.
    int number = 0;
    double seconds = 0;
    int level = 0;
    CountsReading reading;
    std::array<double, Channels::count> bins {};
    RunEnd end;
};

// The events of one run, queued by the run's thread and taken by the caller's.
class RunFeed
{
public:
    void push(RunEvent event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }

    // What has come, after waiting at most waitMs for something to.
    std::deque<RunEvent> take(int waitMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_events.empty(); });
        std::deque<RunEvent> events;
        events.swap(m_events);
        return events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RunEvent> m_events;
};

#endif // RUNFEED_H
