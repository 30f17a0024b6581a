#ifndef RUNDRIVER_H
#define RUNDRIVER_H

#include "measurementrun.h"
#include "sweepplan.h"

#include <memory>

class Counter;
class RunFeed;

// What a run of the module is asked to do.
struct RunRequest
{
    enum class Kind { Counts, Sweep, Histogram };

    Kind kind = Kind::Counts;
    double timeConstant = 0;
    // Neither readings nor a duration: until it is stopped (a stream).
    RunLength length;
    SweepPlan plan;
    // Histogram: each reading replaces the bars instead of adding to them.
    bool replace = false;
};

// A run of the library, driven in the unit's thread as the tool drives it:
// the same run, started the same way, told by the same signals; what it does
// goes to a feed for the caller's thread.
class RunDriver
{
public:
    RunDriver(Counter *counter, const RunRequest &request, std::shared_ptr<RunFeed> feed);
    ~RunDriver();

    // Starts the run: Started, or NotStarted and Ended, go to the feed.
    void start();
    // Stops the run after the exchange under way, if it still runs.
    void stop();
    bool hasEnded() const { return m_ended; }

private:
    void connectRun();
    void pushReading(int number, double seconds, int level, const CountsReading &reading);
    void finish(bool stopped);

    Counter *m_counter;
    RunRequest m_request;
    std::shared_ptr<RunFeed> m_feed;
    std::unique_ptr<MeasurementRun> m_run;
    int m_readAgain = 0;
    bool m_ended = false;
};

#endif // RUNDRIVER_H
