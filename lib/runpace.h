#ifndef RUNPACE_H
#define RUNPACE_H

#include "countsreading.h"
#include "settinglimits.h"

#include <QString>

// The pace of a measurement's polls, the one rule the window and the tool
// share. A run polls every poll interval (1.2 time constants); the sweep and
// the histogram follow the time constant the unit states in its readings,
// counts keep the one asked for. A poll never goes out sooner than a whole
// gate of the time constant stated after the last reply came, however late
// the poll before it was: sooner, it would read the same gate again.
//
// A reading counts as the run's only once the setting it measures (the
// counter's START, a sweep's level, the counter started again) has stood a
// whole poll interval of the time constant the reading states: one that comes
// sooner may hold counts of a gate begun before it (the counter's last run,
// the sweep's level before) and is read again. So is one whose counts equal,
// in every channel, the last reading before the setting: the unit answered
// with a gate that ended before it. Equal once more, the gate cannot be told
// from the one before and the reading fails. The first reading after the
// setting that is one (not a failed one) is judged so. A later reading whose
// counts equal, in every channel, those of the reading taken before it, where
// two gates would hardly give them by chance, is the same gate read again
// (another client restarted the unit's gate, say) and is read again too; equal
// once more, it fails. Every other is the run's.
class RunPace
{
public:
    enum class Follow { AskedTimeConstant, StatedTimeConstant };
    // What was set before the reading judged next.
    enum class Setting { Start, Level, Restart };
    // Why the last reading that was not the run's is read again.
    enum class ReadAgain { TooSoon, SameCounts, SameGate };

    // The time constants the front ends take, in seconds.
    static constexpr double minimumTimeConstant = Limits::minimumTimeConstant;
    static constexpr double maximumTimeConstant = Limits::maximumTimeConstant;
    // 1.2 time constants in milliseconds, truncated toward zero.
    static int pollIntervalMs(double timeConstant);
    // The poll interval of a time constant a reply states, taken within the
    // range above so that no reply stalls a run or polls it too fast.
    static int gateIntervalMs(double statedTimeConstant);
    // One gate of a stated time constant in whole milliseconds, rounded up,
    // taken within the same range.
    static int gateMs(double statedTimeConstant);
    // Whether a reading holds the very counts of another: every channel
    // reported in both, equal, and not all zero.
    static bool isSameCounts(const CountsReading &reading, const CountsReading &other);
    // The chance that another gate of the same rates gives these very counts.
    static double chanceOfSameCounts(const CountsReading &reading);
    // Below this chance, a reading in the run equal to the one before is
    // taken for the same gate read again.
    static constexpr double sameGateChance = 1e-6;

    RunPace(double askedTimeConstant, Follow follow);

    // The wait until the next poll.
    int intervalMs() const { return m_intervalMs; }
    Follow follow() const { return m_follow; }
    double askedTimeConstant() const { return m_askedTimeConstant; }
    // The time constant the unit last stated, the one asked for until it
    // states one: a reading that states none was taken over it.
    double timeConstant() const { return m_timeConstant; }
    // Whether a reading of the run has stated its time constant.
    bool hasStatedTimeConstant() const { return m_stated; }

    // The wait until a reading can be the run's: the next poll, or while a
    // reading was read again for its gate, the polls until that gate has
    // stood.
    int firstReadingInMs() const;

    // A reply to a poll came at atMs on the run's clock.
    void replyCame(qint64 atMs);
    // How long a poll due at nowMs must still wait: until a gate of the time
    // constant stated has passed since the last reply came. 0: it may go now.
    int pollDelayMs(qint64 nowMs) const;

    // A new setting was made: the reading after it is judged. lastBefore is
    // the last valid reading before it, if any.
    void referenceSet(const CountsReading &lastBefore = CountsReading(), Setting setting = Setting::Level);
    // From now on a reading that states another time constant than this one
    // is no reading of the run: it fails, saying so. 0: any.
    void requireTimeConstant(double timeConstant);
    // Takes note of a reading that came waitedMs after the poll before it, or
    // after the setting, and tells whether it is the run's (see above). A
    // reading the run cannot take as it came is made a failed one.
    bool take(CountsReading &reading, int waitedMs);
    // Why the last reading take() did not take is read again.
    ReadAgain readAgainReason() const { return m_readAgain; }
    // The same in words.
    QString readAgainText() const;
    // Whether the last reading take() made a failed one could not be told
    // from a gate before the setting.
    bool isLastIndistinct() const { return m_indistinct; }

private:
    QString settingText() const;
    void rejectOtherTimeConstant(CountsReading &reading) const;
    bool takeAfterJudging(CountsReading &reading);

    Follow m_follow;
    double m_askedTimeConstant;
    double m_timeConstant;
    double m_requiredTimeConstant = 0;
    int m_intervalMs;
    int m_referenceStoodMs = 0;
    int m_awaitedGateMs = 0;
    bool m_judging = true;
    qint64 m_lastReplyMs = -1;
    CountsReading m_lastBefore;
    // The last reading taken as the run's, or the last before the setting.
    CountsReading m_lastTaken;
    Setting m_setting = Setting::Start;
    bool m_sameCountsSeen = false;
    ReadAgain m_readAgain = ReadAgain::TooSoon;
    bool m_indistinct = false;
    bool m_stated = false;
};

#endif // RUNPACE_H
