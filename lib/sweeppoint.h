#ifndef SWEEPPOINT_H
#define SWEEPPOINT_H

#include "sweeprun.h"

#include <QVector>

// One channel's point of a sweep, in the order the levels were measured: its
// counts, the gate they were counted over (the time constant the unit stated)
// and the Poisson error of its rate. A level whose reading failed, or whose
// reply held no count for the channel, is a gap: no slope and no derivative
// is taken across it.
struct SweepPoint
{
    int level = 0;
    bool measured = false;
    double counts = 0;
    double gate = 0;

    double rate() const { return counts / gate; }
    // sqrt(counts) / gate. A count of zero gets the error of one count, the
    // least a Poisson count can be off by, so that zero is never taken as exact.
    double rateError() const;
    // The error of ln(rate): 1 / sqrt(counts); only for counts above zero.
    double logError() const;

    // The points of one channel, one per level in the order measured.
    static QVector<SweepPoint> ofChannel(const QVector<LevelReading> &levels, int channel);
};

#endif // SWEEPPOINT_H
