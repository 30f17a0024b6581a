#ifndef RUNRECORD_H
#define RUNRECORD_H

#include "channels.h"
#include "sweepplan.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <array>

// What a run was, as its data file's metadata tells it: gathered by the run
// (MeasurementRun) as it goes, so that every front end writes the same record.
// Levels are in millivolts, times in seconds, moments in ISO 8601 with the
// zone's offset.
struct RunRecord
{
    // A change of the trigger levels during the run: the unit stated other
    // levels after its counter was started again on a connection made anew.
    struct LevelChange
    {
        QDateTime at;
        std::array<int, Channels::count> triggerLevels {};
        std::array<bool, Channels::count> known {};
    };

    // "counts", "sweep", "histogram".
    QString kind;
    QString program;
    QString version;
    QString address;
    QDateTime start;
    QDateTime end;
    double timeConstantAsked = 0;
    // Every distinct time constant the unit stated, in the order it first did.
    QVector<double> timeConstantsStated;
    // As the run began; a level not known to the program is null.
    std::array<int, Channels::count> triggerLevels {};
    std::array<bool, Channels::count> triggerLevelsKnown {};
    // The reference as this program last set it before the run; the unit
    // does not state it.
    int reference = 0;
    bool referenceKnown = false;
    QVector<LevelChange> levelChanges;
    // The sweep's plan, whose levels are the reference's steps.
    bool hasPlan = false;
    SweepPlan plan;
    // The histogram's bins added up over the readings, or the last alone.
    bool hasCumulative = false;
    bool cumulative = true;
    // A sweep's plateau of each channel (see Plateau::sweepJson).
    QJsonObject plateaus;
    int readingsTaken = 0;
    int readingsFailed = 0;
    int readingsReadAgain = 0;

    void noteStatedTimeConstant(double seconds);
    QJsonObject toJson() const;

    // "2026-12-12T16:03:04.120+00:00": a moment with the offset of its zone.
    static QString momentText(const QDateTime &moment);
};

#endif // RUNRECORD_H
