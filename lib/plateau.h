#ifndef PLATEAU_H
#define PLATEAU_H

#include "channels.h"
#include "sweeppoint.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <array>

// The plateau of one channel of a sweep: the widest stretch of reference
// levels over which its counts change least. How it is found:
//  1. The slope of ln(rate) per mV is taken between each two neighbouring
//     levels that both have counts above zero and a rate of at least
//     leastShareOfHighest of the channel's highest rate above the noise, with
//     its Poisson error sqrt(1/n1 + 1/n2) / (level2 - level1). A failed level,
//     a count of zero, or a rate below that share is a gap: no slope is taken
//     across it, so a plateau never lies in the thin background beyond the
//     last pulse height, where the signal has already been cut away.
//     Loud noise: when, from the lowest level with counts, the counts of each
//     next level surely fall (by more than compatibleSigmas times the error of
//     the fall) to less than leastShareOfHighest of the lowest level's before
//     they stop falling, and beyond that level fall again below that share of
//     its counts (the signal's own fall), the levels of the first fall are the
//     noise counted at the lowest levels of a scan from 0 mV. The share is
//     then measured against the highest rate from the level where that fall
//     stops on, and the noise's slopes take part in step 5 only, never in a
//     plateau. A peak's fall into the background beyond the last pulse height
//     has no second fall after it, so it is never taken for noise.
//  2. The flattest slope is the one whose size plus its error is least: the
//     slope that is surely small, not one that only looks small in noise.
//  3. A slope is compatible with the flattest when they differ by at most
//     compatibleSigmas times their combined error. The plateau is the widest
//     run (in mV) of neighbouring compatible slopes; between runs as wide,
//     the one whose own slope is smaller.
//  4. Its slope and error are the weighted least-squares fit of ln(rate)
//     against the level over its points (weights: the counts).
//  5. A plateau must be flatter than the rest of the sweep: when the steepest
//     slope of the channel is compatible with the plateau's, the counts fall
//     at one rate everywhere and there is none.
// Its centre is the middle of its first and last level; the trigger it
// suggests is the channel's present trigger plus the centre, in whole mV
// within the levels' limits.
struct Plateau
{
    enum class Outcome { Found, NoCounts, TooFewPoints, NoFlatterStretch };

    static constexpr double compatibleSigmas = 3;
    // The least rate, as a share of the channel's highest above the lowest
    // levels' noise, that a level needs to be part of a plateau or of the
    // steepest slope.
    static constexpr double leastShareOfHighest = 0.1;
    // The least number of neighbouring levels with counts that give slopes.
    static constexpr int leastPoints = 3;

    int channel = 0;
    Outcome outcome = Outcome::TooFewPoints;
    // First and last reference level of the plateau, mV.
    int start = 0;
    int stop = 0;
    // The fitted slope of ln(rate) per mV over the plateau, and its error.
    double slope = 0;
    double slopeError = 0;
    int pointCount = 0;
    // The channel's trigger level when the sweep ran, if known, mV.
    bool triggerKnown = false;
    int trigger = 0;

    bool isFound() const { return outcome == Outcome::Found; }
    double centre() const { return (start + stop) / 2.0; }
    // trigger + centre, rounded to whole mV and held within the levels' limits.
    int suggestedTrigger() const;
    bool hasSuggestion() const { return isFound() && triggerKnown; }
    // Why none was found, in words: empty when one was.
    QString reason() const;
    // "Channel0: plateau 120 to 300 mV, centre 210 mV; suggested trigger 260 mV",
    // or "Channel0: no plateau: ..." with the reason.
    QString summaryLine() const;
    QJsonObject toJson() const;

    // The plateau of one channel's points (see above).
    static Plateau find(const QVector<SweepPoint> &points, int channel);
    // The plateau of each channel of a sweep; triggers, of each channel, known
    // where triggerKnown says so.
    static QVector<Plateau> ofSweep(const QVector<LevelReading> &levels,
                                    const std::array<int, Channels::count> &triggers,
                                    const std::array<bool, Channels::count> &triggerKnown);
    // {"Channel0": {...}, ...}: the plateau of each channel, for a file's metadata.
    static QJsonObject sweepJson(const QVector<Plateau> &plateaus);
};

#endif // PLATEAU_H
