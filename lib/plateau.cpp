#include "plateau.h"
#include "settinglimits.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The slope of ln(rate) per mV from point `first` to the next one.
struct LogSlope
{
    int first = 0;
    double slope = 0;
    double error = 0;
};

bool hasCounts(const SweepPoint &point)
{
    return point.measured && point.counts > 0;
}

bool surelyFalls(const SweepPoint &low, const SweepPoint &high)
{
    const double drop = std::log(low.rate()) - std::log(high.rate());
    return drop > Plateau::compatibleSigmas * std::hypot(low.logError(), high.logError());
}

// Whether the counts at some point after `from` fall below a share of those at it.
bool fallsLater(const QVector<SweepPoint> &points, int from)
{
    const double least = Plateau::leastShareOfHighest * points[from].rate();
    return std::any_of(points.cbegin() + from + 1, points.cend(),
                       [least](const SweepPoint &point) { return point.measured && point.rate() < least; });
}

// The index of the first point above the loud noise counted at the lowest
// levels of a scan from 0 mV: from the first point with counts, the counts of
// each next level surely fall until one does not, or a gap comes. It is loud
// noise when they have fallen there to less than leastShareOfHighest of the
// first point's, and beyond there fall again below that share of theirs (the
// signal's own fall: the fall of a peak into the thin background beyond the
// last pulse height has no such fall after it). Without loud noise: point 0.
int firstAboveNoise(const QVector<SweepPoint> &points)
{
    int first = 0;
    while (first < points.size() && !hasCounts(points[first]))
        ++first;
    int i = first;
    while (i + 1 < points.size() && hasCounts(points[i + 1]) && surelyFalls(points[i], points[i + 1]))
        ++i;
    const bool loud = i < points.size()
                      && points[i].rate() < Plateau::leastShareOfHighest * points[first].rate()
                      && fallsLater(points, i);
    return loud ? i : 0;
}

// The least rate a level needs to take part: a share of the highest rate at
// the levels from `first` on.
double leastRate(const QVector<SweepPoint> &points, int first)
{
    double highest = 0;
    for (int i = first; i < points.size(); ++i) {
        if (hasCounts(points[i]))
            highest = std::max(highest, points[i].rate());
    }
    return Plateau::leastShareOfHighest * highest;
}

// Slopes between neighbouring levels that take part: with counts and at
// least the least rate, measured above the noise that ends at point noiseEnd.
QVector<LogSlope> neighbourSlopes(const QVector<SweepPoint> &points, int noiseEnd)
{
    const double least = leastRate(points, noiseEnd);
    const auto takesPart = [least](const SweepPoint &point) { return hasCounts(point) && point.rate() >= least; };
    QVector<LogSlope> slopes;
    for (int i = 0; i + 1 < points.size(); ++i) {
        const SweepPoint &low = points[i];
        const SweepPoint &high = points[i + 1];
        const double width = high.level - low.level;
        if (!takesPart(low) || !takesPart(high) || width == 0)
            continue;
        const double slope = (std::log(high.rate()) - std::log(low.rate())) / width;
        const double error = std::hypot(low.logError(), high.logError()) / std::abs(width);
        slopes.append({ i, slope, error });
    }
    return slopes;
}

bool compatible(double a, double aError, double b, double bError)
{
    return std::abs(a - b) <= Plateau::compatibleSigmas * std::hypot(aError, bError);
}

// Weighted least squares of ln(rate) against the level over points
// [first, last]; the weight of a point is its count, 1 / var(ln rate).
void fitSlope(const QVector<SweepPoint> &points, int first, int last, Plateau *plateau)
{
    double weights = 0, meanLevel = 0, meanLog = 0;
    for (int i = first; i <= last; ++i) {
        weights += points[i].counts;
        meanLevel += points[i].counts * points[i].level;
        meanLog += points[i].counts * std::log(points[i].rate());
    }
    meanLevel /= weights;
    meanLog /= weights;
    double spread = 0, covariance = 0;
    for (int i = first; i <= last; ++i) {
        const double offset = points[i].level - meanLevel;
        spread += points[i].counts * offset * offset;
        covariance += points[i].counts * offset * (std::log(points[i].rate()) - meanLog);
    }
    plateau->slope = covariance / spread;
    plateau->slopeError = 1 / std::sqrt(spread);
    plateau->start = points[first].level;
    plateau->stop = points[last].level;
    plateau->pointCount = last - first + 1;
}

// Runs of slopes next to each other (sharing a point) that are all compatible
// with the flattest: each as the index in slopes of its first and last.
QVector<QPair<int, int>> compatibleRuns(const QVector<LogSlope> &slopes, const LogSlope &flattest)
{
    QVector<QPair<int, int>> runs;
    for (int i = 0; i < slopes.size(); ++i) {
        if (!compatible(slopes[i].slope, slopes[i].error, flattest.slope, flattest.error))
            continue;
        const bool continues = !runs.isEmpty() && runs.last().second == i - 1
                               && slopes[i - 1].first + 1 == slopes[i].first;
        if (continues)
            runs.last().second = i;
        else
            runs.append({ i, i });
    }
    return runs;
}

Plateau widestRun(const QVector<SweepPoint> &points, const QVector<LogSlope> &slopes, const LogSlope &flattest,
                  Plateau plateau)
{
    bool any = false;
    Plateau best = plateau;
    for (const auto &run : compatibleRuns(slopes, flattest)) {
        Plateau candidate = plateau;
        fitSlope(points, slopes[run.first].first, slopes[run.second].first + 1, &candidate);
        const int width = candidate.stop - candidate.start;
        const int bestWidth = best.stop - best.start;
        if (!any || width > bestWidth
            || (width == bestWidth && std::abs(candidate.slope) < std::abs(best.slope)))
            best = candidate;
        any = true;
    }
    return best;
}

} // namespace

int Plateau::suggestedTrigger() const
{
    const double level = std::round(trigger + centre());
    return int(std::clamp(level, double(Limits::minimumLevelMv), double(Limits::maximumLevelMv)));
}

Plateau Plateau::find(const QVector<SweepPoint> &points, int channel)
{
    Plateau plateau;
    plateau.channel = channel;
    const bool anyCounts = std::any_of(points.cbegin(), points.cend(), hasCounts);
    const bool anyMeasured = std::any_of(points.cbegin(), points.cend(),
                                         [](const SweepPoint &point) { return point.measured; });
    if (anyMeasured && !anyCounts) {
        plateau.outcome = Outcome::NoCounts;
        return plateau;
    }
    const int noiseEnd = firstAboveNoise(points);
    const QVector<LogSlope> allSlopes = neighbourSlopes(points, noiseEnd);
    QVector<LogSlope> slopes;
    std::copy_if(allSlopes.cbegin(), allSlopes.cend(), std::back_inserter(slopes),
                 [noiseEnd](const LogSlope &slope) { return slope.first >= noiseEnd; });
    if (slopes.size() < leastPoints - 1) {
        plateau.outcome = Outcome::TooFewPoints;
        return plateau;
    }
    const auto bySureSize = [](const LogSlope &a, const LogSlope &b) {
        return std::abs(a.slope) + a.error < std::abs(b.slope) + b.error;
    };
    const LogSlope flattest = *std::min_element(slopes.cbegin(), slopes.cend(), bySureSize);
    plateau = widestRun(points, slopes, flattest, plateau);
    const auto bySureSteepness = [](const LogSlope &a, const LogSlope &b) {
        return std::abs(a.slope) - a.error < std::abs(b.slope) - b.error;
    };
    const LogSlope steepest = *std::max_element(allSlopes.cbegin(), allSlopes.cend(), bySureSteepness);
    plateau.outcome = compatible(steepest.slope, steepest.error, plateau.slope, plateau.slopeError)
                          ? Outcome::NoFlatterStretch
                          : Outcome::Found;
    return plateau;
}

QVector<Plateau> Plateau::ofSweep(const QVector<LevelReading> &levels,
                                  const std::array<int, Channels::count> &triggers,
                                  const std::array<bool, Channels::count> &triggerKnown)
{
    QVector<Plateau> plateaus;
    for (int channel = 0; channel < Channels::count; ++channel) {
        Plateau plateau = find(SweepPoint::ofChannel(levels, channel), channel);
        plateau.triggerKnown = triggerKnown[channel];
        plateau.trigger = triggers[channel];
        plateaus.append(plateau);
    }
    return plateaus;
}

QString Plateau::reason() const
{
    switch (outcome) {
    case Outcome::Found:
        return QString();
    case Outcome::NoCounts:
        return QStringLiteral("no counts at any level");
    case Outcome::TooFewPoints:
        return QStringLiteral("too few points: fewer than %1 neighbouring levels with a tenth of the highest rate")
            .arg(leastPoints);
    case Outcome::NoFlatterStretch:
        // Counts that do not change at all have nothing to stand out from either.
        if (std::abs(slope) <= compatibleSigmas * slopeError)
            return QStringLiteral("no stretch is flatter than the rest: the counts hold one level over the sweep");
        return QStringLiteral("no stretch is flatter than the rest: the counts fall at one rate over the sweep");
    }
    return QString();
}

QString Plateau::summaryLine() const
{
    const QString name = Channels::countMember(channel);
    if (!isFound())
        return QStringLiteral("%1: no plateau: %2").arg(name, reason());
    QString line = QStringLiteral("%1: plateau %2 to %3 mV, centre %4 mV")
                       .arg(name)
                       .arg(start)
                       .arg(stop)
                       .arg(centre());
    if (hasSuggestion())
        return line + QStringLiteral("; suggested trigger %1 mV").arg(suggestedTrigger());
    return line + QStringLiteral("; trigger level not known, so no trigger suggested");
}

QJsonObject Plateau::toJson() const
{
    if (!isFound())
        return { { QStringLiteral("found"), false }, { QStringLiteral("reason"), reason() } };
    QJsonObject object {
        { QStringLiteral("found"), true },
        { QStringLiteral("start"), start },
        { QStringLiteral("stop"), stop },
        { QStringLiteral("centre"), centre() },
        { QStringLiteral("slope"), slope },
        { QStringLiteral("slopeError"), slopeError },
        { QStringLiteral("slopeUnit"), QStringLiteral("1/mV") },
        { QStringLiteral("points"), pointCount },
    };
    if (triggerKnown) {
        object.insert(QStringLiteral("trigger"), trigger);
        object.insert(QStringLiteral("suggestedTrigger"), suggestedTrigger());
    }
    return object;
}

QJsonObject Plateau::sweepJson(const QVector<Plateau> &plateaus)
{
    QJsonObject object;
    for (const Plateau &plateau : plateaus)
        object.insert(Channels::countMember(plateau.channel), plateau.toJson());
    return object;
}
