#include "referencesweep.h"
#include "counter.h"

ReferenceSweep::ReferenceSweep(Counter *counter)
    : m_counter(counter)
{
}

void ReferenceSweep::begin(const SweepPlan &plan, double timeConstant)
{
    m_plan = plan;
    m_level = plan.start;
    m_finished = false;
    m_start = m_counter->start(timeConstant, &m_startFailure);
    // A counter that did not start is not swept.
    if (m_startFailure.isEmpty())
        setLevel();
}

// Counts read at a level the unit never took would be plotted at the wrong
// reference, so such a level gets no reading at all. Nor is the reference sent
// again here: the counts read right after it would be those of a gate that ran
// before it was set.
CountsReading ReferenceSweep::measureLevel(double fallbackTimeConstant)
{
    if (isLevelSet()) {
        CountsReading reading = m_counter->readCounts(fallbackTimeConstant);
        // A refusal of the reference that came late comes ahead of this reading.
        if (isLevelSet()) {
            reading.requireAllChannels();
            return reading;
        }
    }
    return CountsReading::failed(levelFailureText(), fallbackTimeConstant);
}

void ReferenceSweep::takeLateRefusal(quint64 commandId, const QString &failure)
{
    if (commandId == 0)
        return;
    if (commandId == m_start.commandId)
        m_startFailure = failure;
    else if (commandId == m_levelCommandId)
        m_levelFailure = failure;
}

QString ReferenceSweep::levelFailureText() const
{
    if (isLevelSet())
        return QString();
    return QStringLiteral("the reference could not be set to %1 mV: %2").arg(m_level).arg(m_levelFailure);
}

bool ReferenceSweep::advance()
{
    if (!m_plan.hasLevelAfter(m_level)) {
        m_finished = true;
        return false;
    }
    m_level = m_plan.levelAfter(m_level);
    setLevel();
    return true;
}

// A level whose reference did not go out is sent once more at once, so that a
// whole poll interval still lies between it and the reading.
bool ReferenceSweep::setLevel()
{
    m_sentAgain = false;
    setReference();
    if (!isLevelSet()) {
        m_sentAgain = true;
        setReference();
    }
    return isLevelSet();
}

void ReferenceSweep::setReference()
{
    m_levelCommandId = 0;
    const LevelWrite write = m_counter->setReference(m_level);
    m_levelFailure = write.failure;
    m_levelCommandId = write.exchange.commandId;
    m_levelExchange = write.exchange;
}
