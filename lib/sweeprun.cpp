#include "sweeprun.h"
#include "controlunitlink.h"
#include "counter.h"
#include "plateau.h"

SweepRun::SweepRun(Counter *counter, QObject *parent)
    : MeasurementRun(counter, parent),
      m_sweep(counter)
{
    connect(counter->link(), &ControlUnitLink::lateRefusal, this,
            [this](quint64 commandId, const QString &, const QString &failure) {
                m_sweep.takeLateRefusal(commandId, failure);
            });
}

MeasurementRun::Start SweepRun::start(const SweepPlan &plan, double timeConstant)
{
    if (!connectToUnit())
        return Start::Unreachable;
    const QVector<LevelReading> lastRun = m_levels;
    m_levels.clear();
    prepare(QStringLiteral("sweep"), RunPace(timeConstant, RunPace::Follow::StatedTimeConstant));
    m_plan = plan;
    recordInProgress().hasPlan = true;
    recordInProgress().plan = plan;
    emit levelInHand(plan.start);
    m_sweep.begin(plan, timeConstant);
    if (!m_sweep.startFailure().isEmpty()) {
        // The last run stays, to be shown and saved.
        m_levels = lastRun;
        return failStart(m_sweep.startExchange().linkUp() ? Start::NotStarted : Start::Unreachable,
                         m_sweep.startFailure());
    }
    setStartCommand(m_sweep.startExchange().commandId);
    begin(RunLength());
    tellReferenceSet();
    return Start::Started;
}

void SweepRun::tellReferenceSet()
{
    if (m_sweep.isLevelSet())
        emit referenceSet(m_sweep.level());
}

// Each level is read a whole poll interval after its reference was set, not
// an interval after the last poll began: read sooner, it would hold counts of
// a gate at the level before. A run stopped while its reading was taken sets
// no further level.
void SweepRun::poll()
{
    const int level = m_sweep.level();
    const int waitedMs = intervalMs();
    CountsReading reading = readRunCounts([this] { return m_sweep.measureLevel(timeConstant()); });
    if (isStartRefused())
        return;
    if (!takeIntoPace(reading, waitedMs)) {
        keepPace(true);
        return;
    }
    m_levels.append({ level, reading });
    countReading();
    countIfFailed(reading);
    recordPlateaus();
    emit levelMeasured(level, reading);
    if (!isRunning())
        return;
    if (m_plan.hasLevelAfter(level))
        emit levelInHand(m_plan.levelAfter(level));
    if (!m_sweep.advance()) {
        end();
        return;
    }
    pace().referenceSet(counter()->lastValidReading(), RunPace::Setting::Level);
    tellReferenceSet();
    keepPace(true);
}

// The reference goes back to the level in hand after the START, which a unit
// that was restarted needs; the reading after it is judged afresh.
QString SweepRun::startCounterAgain(double timeConstant)
{
    QString failure;
    setStartCommand(counter()->start(timeConstant, &failure).commandId);
    if (!failure.isEmpty())
        return failure;
    const ControlUnitLink *link = counter()->link();
    const quint64 connection = link->connectionSerial();
    m_sweep.setLevelAgain();
    tellReferenceSet();
    if (!m_sweep.isLevelSet())
        return m_sweep.levelFailureText();
    // The level went out, but the connection the START went out on is gone
    // (the link gave it up on the reference's reply).
    if (link->connectionSerial() != connection || !link->isSocketReady()) {
        const QString lost = link->failure(m_sweep.lastLevelExchange(), Wire::longReplyWaitMs);
        return lost.isEmpty() ? QStringLiteral("the connection to the control unit at %1 did not hold while the "
                                               "counter was started again")
                                    .arg(link->addressText())
                              : lost;
    }
    return QString();
}

QString SweepRun::reasonToEnd(const CounterRestart &restart) const
{
    if (!restart.levelsChanged())
        return QString();
    return QStringLiteral("the sweep ended before %1 mV: trigger levels changed: %2; the levels to come would not be "
                          "of the same sweep")
        .arg(m_sweep.level())
        .arg(restart.changedLevels.join(QStringLiteral(", ")));
}

// The record holds each channel's plateau over the levels so far, found
// against the trigger levels the run began with.
void SweepRun::recordPlateaus()
{
    RunRecord &record = recordInProgress();
    record.plateaus =
        Plateau::sweepJson(Plateau::ofSweep(m_levels, record.triggerLevels, record.triggerLevelsKnown));
}
