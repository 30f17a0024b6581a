/*
 * Turns a channel's sweep points into its pulse-height derivative, one point between each pair of
 * neighbouring measured levels, and marks where a skipped pair breaks the curve.
 */
#include "pulseheight.h"

#include <cmath>

QVector<PulseHeightPoint> PulseHeightPoint::ofPoints(const QVector<SweepPoint> &points)
{
    QVector<PulseHeightPoint> derivative;
    bool gap = false;
    for (int i = 0; i + 1 < points.size(); ++i) {
        const SweepPoint &low = points[i];
        const SweepPoint &high = points[i + 1];
        const double width = high.level - low.level;
        if (!low.measured || !high.measured || width == 0) {
            gap = true;
            continue;
        }
        PulseHeightPoint point;
        point.level = (low.level + high.level) / 2.0;
        // Negated so a falling rate gives a positive value: 500/s at 100 mV and 300/s at 110 mV
        // give 20 per mV at 105 mV.
        point.value = -(high.rate() - low.rate()) / width;
        point.error = std::hypot(low.rateError(), high.rateError()) / std::abs(width);
        // A gap before the first point taken is not marked, since there is no earlier point for a
        // curve to break from.
        point.followsGap = gap && !derivative.isEmpty();
        gap = false;
        derivative.append(point);
    }
    return derivative;
}
