#ifndef RESULTS_H
#define RESULTS_H

#include "channels.h"
#include "countsrun.h"
#include "datafilemetadata.h"
#include "rundriver.h"
#include "runfeed.h"
#include "sweeprun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

using ChannelValues = std::array<double, Channels::count>;

// A reading that failed, and why, as the tool names it ("level 250 mV").
struct Failure
{
    // The reading's number in its run (1 for the first).
    int reading = 0;
    // Seconds since the start when it failed.
    double seconds = 0;
    // The sweep's level, -1 for counts and histogram.
    int level = -1;
    QString reason;

    // "reading 3", "level 250 mV".
    QString what() const;
};

// What a finished run gives: a row per reading that came, the failed ones
// with their reasons, and how it ended. Its file is the tool's, made by the
// same table functions.
struct Result
{
    RunRequest::Kind kind = RunRequest::Kind::Counts;
    // Counts given as they came, not per second.
    bool raw = false;
    // Histogram: each reading replaced the bars.
    bool replace = false;

    // One entry per row.
    std::vector<double> seconds;
    std::vector<double> levels;
    std::vector<ChannelValues> rates;
    std::vector<ChannelValues> counts;
    std::vector<ChannelValues> bins;
    std::vector<double> gates;

    std::vector<Failure> failures;
    // The counter started again, how the run ended, what failed: the tool's messages.
    QStringList messages;
    RunEnd end;
    bool interrupted = false;

    // Takes a reading of the run: a row when it came, a failure when not.
    void take(const RunEvent &event);
    // Adds the closing messages, as the tool prints them at the end of a run.
    void finish(bool wasInterrupted, const RunEnd &runEnd);
    // No reading failed, the run took readings of its own and ran to its end.
    bool ok() const;
    int rowCount() const { return int(seconds.size()); }

    // The table the tool writes for this run: the header and a row per reading that came.
    QByteArray tableBytes() const;
    QStringList columns() const;
    // The metadata of the table, the tool's for the same rows.
    DataFileMetadata metadata() const;
    // A sweep's levels, failed ones too, in the order measured.
    const QVector<LevelReading> &levelReadings() const { return m_levels; }

private:
    QVector<TimedReading> m_timed;
    QVector<LevelReading> m_levels;
};

// The rates of a reading, NaN for a channel it holds no count for.
ChannelValues ratesOf(const CountsReading &reading);
ChannelValues countsOf(const CountsReading &reading);

#endif // RESULTS_H
