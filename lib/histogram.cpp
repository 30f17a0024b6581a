/*
 * Turns each reading's per-channel counts into four bins, takes them into the bar heights (added
 * to them or replacing them), and writes the heights as a "Data:" line. takeReading drives the
 * rest: requireAllChannels may fail the reading, and a valid one has its bins passed to applyBins.
 */
#include "histogram.h"
#include "tabletext.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Histogram {

std::array<double, Channels::count> bins(const std::array<double, Channels::count> &counts)
{
    std::array<double, Channels::count> bins {};
    // The last channel has no channel after it, so the loop stops one short; counts 100, 60, 25, 5
    // give bins 40, 35, 20, 5.
    for (int channel = 0; channel + 1 < Channels::count; ++channel)
        bins[channel] = counts[channel] - counts[channel + 1];
    bins[Channels::count - 1] = counts[Channels::count - 1];
    return bins;
}

bool applyBins(std::array<double, Channels::count> bins, bool cumulative, QVector<double> &heights)
{
    if (heights.size() != Channels::count)
        return false;
    for (int channel = 0; channel < Channels::count; ++channel) {
        if (cumulative)
            bins[channel] += heights[channel];
        // Every new height is checked before any is copied, so one that overflows leaves all four
        // bars as they were.
        if (!std::isfinite(bins[channel]))
            return false;
    }
    std::copy(bins.cbegin(), bins.cend(), heights.begin());
    return true;
}

bool takeReading(CountsReading &reading, bool cumulative, QVector<double> &heights)
{
    reading.requireAllChannels();
    if (reading.valid && !applyBins(bins(reading.counts), cumulative, heights)) {
        reading.valid = false;
        reading.failure = QStringLiteral("the bars would leave the range of numbers");
    }
    return reading.valid;
}

QString text(const QVector<double> &heights)
{
    QStringList figures;
    for (const double height : heights) {
        // Below 2^53 every whole double is exact and fits a qint64, so such a height prints
        // without a fraction or exponent.
        const bool whole = std::abs(height) < 9007199254740992.0 && height == std::trunc(height);
        figures << (whole ? QString::number(qint64(height)) : TableText::exactNumberText(height));
    }
    return QStringLiteral("Data: ") + figures.join(QStringLiteral(", "));
}

} // namespace Histogram
