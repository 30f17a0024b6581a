#ifndef PULSEHEIGHT_H
#define PULSEHEIGHT_H

#include "sweeppoint.h"

#include <QVector>

// The pulse-height view of a channel's sweep: -d(rate)/d(level), the counts
// per second lost per mV of reference, which peaks at each height pulses
// gather at. Taken between each two neighbouring levels that both have a
// reading, at the level midway between them; none is taken across a gap.
struct PulseHeightPoint
{
    // The level midway between the two neighbours, mV.
    double level = 0;
    // Counts per second per mV, and its Poisson error from the two rates'.
    double value = 0;
    double error = 0;
    // Whether a gap (a level without a reading) lies between this point and
    // the one before, so that a curve through them must break.
    bool followsGap = false;

    static QVector<PulseHeightPoint> ofPoints(const QVector<SweepPoint> &points);
};

#endif // PULSEHEIGHT_H
