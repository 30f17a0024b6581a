/*
 * Gathers one channel's sweep points from the readings per level and gives each point's Poisson
 * error in rate and in log scale.
 */
#include "sweeppoint.h"

#include <algorithm>
#include <cmath>

double SweepPoint::rateError() const
{
    // At least one count is assumed, so a level that counted nothing still gets a nonzero error.
    return std::sqrt(std::max(counts, 1.0)) / gate;
}

double SweepPoint::logError() const
{
    return 1 / std::sqrt(counts);
}

QVector<SweepPoint> SweepPoint::ofChannel(const QVector<LevelReading> &levels, int channel)
{
    QVector<SweepPoint> points;
    points.reserve(levels.size());
    for (const LevelReading &measured : levels) {
        const CountsReading &reading = measured.reading;
        SweepPoint point;
        point.level = measured.level;
        // Only a valid reading that reported this channel over a positive gate makes a measured
        // point; any other keeps counts at 0.
        point.measured = reading.valid && reading.reported[channel] && reading.timeConstant > 0;
        point.counts = point.measured ? reading.counts[channel] : 0;
        point.gate = reading.timeConstant;
        points.append(point);
    }
    return points;
}
