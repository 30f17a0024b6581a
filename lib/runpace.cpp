#include "runpace.h"

#include <algorithm>
#include <cmath>
#include <utility>

int RunPace::pollIntervalMs(double timeConstant)
{
    return int(timeConstant * 1200);
}

int RunPace::gateIntervalMs(double statedTimeConstant)
{
    return pollIntervalMs(std::clamp(statedTimeConstant, minimumTimeConstant, maximumTimeConstant));
}

int RunPace::gateMs(double statedTimeConstant)
{
    // A microsecond below a whole millisecond is taken as the millisecond, so
    // that 0.01 s, which is not exact in binary, stays 10 ms.
    return int(std::ceil(std::clamp(statedTimeConstant, minimumTimeConstant, maximumTimeConstant) * 1000 - 1e-3));
}

bool RunPace::isSameCounts(const CountsReading &reading, const CountsReading &other)
{
    if (!reading.valid || !other.valid || !reading.isComplete() || !other.isComplete())
        return false;
    const bool allZero = std::all_of(reading.counts.cbegin(), reading.counts.cend(), [](double count) { return count == 0; });
    return !allZero && reading.counts == other.counts;
}

RunPace::RunPace(double askedTimeConstant, Follow follow)
    : m_follow(follow),
      m_askedTimeConstant(askedTimeConstant),
      m_timeConstant(askedTimeConstant),
      m_intervalMs(pollIntervalMs(askedTimeConstant))
{
}

int RunPace::firstReadingInMs() const
{
    const int leftMs = m_judging ? m_awaitedGateMs - m_referenceStoodMs : 0;
    if (leftMs <= m_intervalMs || m_intervalMs <= 0)
        return m_intervalMs;
    return (leftMs + m_intervalMs - 1) / m_intervalMs * m_intervalMs;
}

void RunPace::replyCame(qint64 atMs)
{
    m_lastReplyMs = atMs;
}

// The clock counts whole milliseconds: a gate has surely passed once it shows
// one more than the gate.
int RunPace::pollDelayMs(qint64 nowMs) const
{
    if (m_lastReplyMs < 0)
        return 0;
    return int(std::max<qint64>(0, m_lastReplyMs + gateMs(m_timeConstant) + 1 - nowMs));
}

void RunPace::referenceSet(const CountsReading &lastBefore, Setting setting)
{
    m_referenceStoodMs = 0;
    m_awaitedGateMs = 0;
    m_judging = true;
    m_lastBefore = lastBefore;
    m_lastTaken = lastBefore;
    m_setting = setting;
    m_sameCountsSeen = false;
}

void RunPace::requireTimeConstant(double timeConstant)
{
    m_requiredTimeConstant = timeConstant;
}

bool RunPace::take(CountsReading &reading, int waitedMs)
{
    m_indistinct = false;
    m_referenceStoodMs += waitedMs;
    rejectOtherTimeConstant(reading);
    if (reading.timeConstantReported) {
        m_timeConstant = reading.timeConstant;
        m_stated = true;
    }
    if (m_follow == Follow::StatedTimeConstant)
        m_intervalMs = gateIntervalMs(m_timeConstant);
    // A failed reading says nothing of the gate it came from: the first
    // reading that does is judged.
    if (!reading.valid)
        return true;
    if (!m_judging)
        return takeAfterJudging(reading);
    if (gateIntervalMs(reading.timeConstant) > m_referenceStoodMs) {
        m_awaitedGateMs = gateIntervalMs(reading.timeConstant);
        m_readAgain = ReadAgain::TooSoon;
        return false;
    }
    if (isSameCounts(reading, m_lastBefore)) {
        if (!std::exchange(m_sameCountsSeen, true)) {
            m_readAgain = ReadAgain::SameCounts;
            return false;
        }
        reading = CountsReading::failed(QStringLiteral("the unit sent the same counts as before %1, twice").arg(settingText()),
                                        reading.timeConstant);
        m_indistinct = true;
    }
    m_judging = false;
    m_sameCountsSeen = false;
    if (reading.valid)
        m_lastTaken = reading;
    return true;
}

// The chance that two gates of a steady source give the very same counts: in
// one channel about 1 / (2 sqrt(pi n)) for n counts (Poisson), 1 for none.
double RunPace::chanceOfSameCounts(const CountsReading &reading)
{
    double chance = 1;
    for (double count : reading.counts) {
        if (count > 0)
            chance *= std::min(1.0, 1 / (2 * std::sqrt(M_PI * count)));
    }
    return chance;
}

// Equal counts in the run are taken for one gate read twice only where two
// gates would give them by chance less than once in a million: at tens of
// counts a gate they may, and reading those again would bias the run's rates.
bool RunPace::takeAfterJudging(CountsReading &reading)
{
    if (!isSameCounts(reading, m_lastTaken) || chanceOfSameCounts(reading) > sameGateChance) {
        m_sameCountsSeen = false;
        m_lastTaken = reading;
        return true;
    }
    if (!std::exchange(m_sameCountsSeen, true)) {
        m_readAgain = ReadAgain::SameGate;
        return false;
    }
    m_sameCountsSeen = false;
    reading = CountsReading::failed(QStringLiteral("the unit sent the same counts as the reading before, twice"),
                                    reading.timeConstant);
    m_indistinct = true;
    return true;
}

QString RunPace::readAgainText() const
{
    if (m_readAgain == ReadAgain::SameGate)
        return QStringLiteral("the unit sent the same counts as the reading before");
    if (m_readAgain == ReadAgain::SameCounts)
        return QStringLiteral("the unit sent the same counts as before %1").arg(settingText());
    return QStringLiteral("the reading came before a whole gate of it had passed since %1").arg(settingText());
}

QString RunPace::settingText() const
{
    switch (m_setting) {
    case Setting::Level:
        return QStringLiteral("the level was set");
    case Setting::Restart:
        return QStringLiteral("the counter was started again");
    case Setting::Start:
        break;
    }
    return QStringLiteral("the start");
}

void RunPace::rejectOtherTimeConstant(CountsReading &reading) const
{
    if (m_requiredTimeConstant <= 0 || !reading.valid || !reading.timeConstantReported
        || qFuzzyCompare(reading.timeConstant, m_requiredTimeConstant))
        return;
    reading = CountsReading::failed(QStringLiteral("the unit counts over gates of %1 s, not the run's %2 s, since the "
                                                   "connection was made anew")
                                        .arg(Wire::numberText(reading.timeConstant), Wire::numberText(m_requiredTimeConstant)),
                                    m_timeConstant);
}
