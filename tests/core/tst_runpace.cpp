#include "runpace.h"

#include <QtTest>

// One poll of a run and what the pace makes of it.
struct PollStep
{
    double stated;      // the time constant the reply states; 0: none
    bool valid;         // false: the reading failed
    int waitedMs;       // since the poll before it, or the reference
    bool taken;         // the run's reading, or read again
    int intervalMs;     // the wait until the next poll
    double timeConstant;
    bool referenceSet = false; // a new reference (a sweep's next level) before this poll
};
Q_DECLARE_METATYPE(QVector<PollStep>)
Q_DECLARE_METATYPE(RunPace::Follow)

// A reply and the poll after it, on the run's clock.
struct ReplyAndPoll
{
    double stated;  // the time constant the reply states; 0: none
    qint64 replyMs; // when the reply came
    qint64 pollMs;  // when the next poll is due by the timer
    int delayMs;    // how much longer it must wait
};
Q_DECLARE_METATYPE(QVector<ReplyAndPoll>)

// A reading judged after a setting: what the pace makes of it.
struct Judged
{
    enum Verdict { Taken, ReadAgain, Failed };
    double before;  // a new setting before this reading, with the counts (all four channels) read last before it; -1: none
    double counts;  // all four channels; -1: a failed reading
    double stated;  // the time constant the reply states
    int waitedMs;
    Verdict verdict;
    RunPace::ReadAgain why = RunPace::ReadAgain::TooSoon;
};
Q_DECLARE_METATYPE(QVector<Judged>)

namespace FakeReading {

// A reading of all four channels, each count given, over a stated time
// constant (none: 0).
CountsReading counts(double count, double stated)
{
    CountsReading reading;
    reading.valid = true;
    reading.timeConstant = stated > 0 ? stated : 0.1;
    reading.timeConstantReported = stated > 0;
    reading.counts.fill(count);
    reading.reported.fill(true);
    return reading;
}

} // namespace FakeReading

// The pacing rule of every run, without a clock: the waits are given.
class RunPaceTest : public QObject
{
    Q_OBJECT

private slots:
    void intervals_data();
    void intervals();
    void polls_data();
    void polls();
    void pollDelays_data();
    void pollDelays();
    void judgements_data();
    void judgements();
};

void RunPaceTest::intervals_data()
{
    QTest::addColumn<double>("timeConstant");
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<int>("gateMs");
    QTest::addColumn<int>("oneGateMs");

    QTest::newRow("0.01 s") << 0.01 << 12 << 12 << 10;
    QTest::newRow("0.1 s") << 0.1 << 120 << 120 << 100;
    QTest::newRow("truncated") << 0.0149 << 17 << 17 << 15;
    QTest::newRow("10 s") << 10.0 << 12000 << 12000 << 10000;
    QTest::newRow("a stated gate beyond the range") << 30.0 << 36000 << 12000 << 10000;
    QTest::newRow("a stated gate below it") << 0.001 << 1 << 12 << 10;
}

void RunPaceTest::intervals()
{
    QFETCH(double, timeConstant);
    QFETCH(int, pollMs);
    QFETCH(int, gateMs);
    QCOMPARE(RunPace::pollIntervalMs(timeConstant), pollMs);
    QCOMPARE(RunPace::gateIntervalMs(timeConstant), gateMs);
    QTEST(RunPace::gateMs(timeConstant), "oneGateMs");
}

void RunPaceTest::polls_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<RunPace::Follow>("follow");
    QTest::addColumn<QVector<PollStep>>("steps");

    const auto asked = RunPace::Follow::AskedTimeConstant;
    const auto stated = RunPace::Follow::StatedTimeConstant;
    QTest::newRow("the unit states what was asked") << 0.1 << asked
        << QVector<PollStep> { { 0.1, true, 120, true, 120, 0.1 }, { 0.1, true, 120, true, 120, 0.1 } };
    // A unit that acts on START late answers with its last run's gate.
    QTest::newRow("counts: the last run's gate first") << 0.01 << asked
        << QVector<PollStep> { { 0.5, true, 12, false, 12, 0.5 }, { 0.5, true, 12, false, 12, 0.5 },
                               { 0.01, true, 12, true, 12, 0.01 }, { 0.5, true, 12, true, 12, 0.5 } };
    QTest::newRow("counts: a unit that keeps another gate") << 0.01 << asked
        << QVector<PollStep> { { 0.02, true, 12, false, 12, 0.02 }, { 0.02, true, 12, true, 12, 0.02 } };
    QTest::newRow("a failed reading is not judged, the next one is") << 0.01 << asked
        << QVector<PollStep> { { 0, false, 12, true, 12, 0.01 }, { 0.5, true, 12, false, 12, 0.5 },
                               { 0.5, true, 600, true, 12, 0.5 } };
    QTest::newRow("sweep: a longer gate, each level judged") << 0.1 << stated
        << QVector<PollStep> { { 0.2, true, 120, false, 240, 0.2 }, { 0.2, true, 240, true, 240, 0.2 },
                               { 0.2, true, 240, true, 240, 0.2, true }, { 0.5, true, 240, false, 600, 0.5, true },
                               { 0.5, true, 600, true, 600, 0.5 } };
    // Every wait since the reference counts, so gates that grow without end
    // are read at the latest once the longest gate the pace takes has passed.
    QTest::newRow("sweep: gates that grow with every reply") << 0.1 << stated
        << QVector<PollStep> { { 0.2, true, 120, false, 240, 0.2 },     { 0.4, true, 240, false, 480, 0.4 },
                               { 0.8, true, 480, false, 960, 0.8 },     { 1.6, true, 960, false, 1920, 1.6 },
                               { 3.2, true, 1920, false, 3840, 3.2 },   { 6.4, true, 3840, false, 7680, 6.4 },
                               { 12.8, true, 7680, true, 12000, 12.8 } };
    QTest::newRow("a stated gate beyond the range waits no longer than its limit") << 0.1 << stated
        << QVector<PollStep> { { 30, true, 120, false, 12000, 30 }, { 30, true, 12000, true, 12000, 30 } };
    QTest::newRow("a reply that states none keeps the gate last stated") << 0.01 << stated
        << QVector<PollStep> { { 1, true, 12, false, 1200, 1 }, { 0, true, 1200, true, 1200, 1 },
                               { 0, false, 1200, true, 1200, 1 }, { 1, true, 1200, true, 1200, 1 } };
    QTest::newRow("histogram: the pace follows a shorter gate") << 0.1 << stated
        << QVector<PollStep> { { 0.05, true, 120, true, 60, 0.05 }, { 0.05, true, 60, true, 60, 0.05 } };
}

void RunPaceTest::polls()
{
    QFETCH(double, asked);
    QFETCH(RunPace::Follow, follow);
    QFETCH(QVector<PollStep>, steps);

    RunPace pace(asked, follow);
    QCOMPARE(pace.intervalMs(), RunPace::pollIntervalMs(asked));
    QCOMPARE(pace.timeConstant(), asked);
    for (int i = 0; i < steps.size(); ++i) {
        const PollStep &step = steps[i];
        if (step.referenceSet)
            pace.referenceSet();
        CountsReading reading = step.valid ? CountsReading() : CountsReading::failed(
                                                                                       QStringLiteral("no reply"), 0);
        reading.valid = step.valid;
        reading.timeConstantReported = step.stated > 0;
        reading.timeConstant = step.stated > 0 ? step.stated : pace.timeConstant();
        const QByteArray where = "poll " + QByteArray::number(i + 1);
        QVERIFY2(pace.take(reading, step.waitedMs) == step.taken, where.constData());
        QVERIFY2(pace.intervalMs() == step.intervalMs,
                 (where + ": " + QByteArray::number(pace.intervalMs()) + " ms").constData());
        QVERIFY2(qFuzzyCompare(pace.timeConstant(), step.timeConstant), where.constData());
    }
}

void RunPaceTest::pollDelays_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<QVector<ReplyAndPoll>>("polls");

    // The clock counts whole milliseconds: a gate of 10 ms has surely passed
    // once it shows 11.
    QTest::newRow("on time") << 0.01
        << QVector<ReplyAndPoll> { { 0.01, 13, 24, 0 }, { 0.01, 25, 36, 0 } };
    // The timer keeps its schedule: a tick 8 ms late is followed by one 4 ms
    // after it, which would read the gate of the late one again.
    QTest::newRow("a late tick, then an early one") << 0.01
        << QVector<ReplyAndPoll> { { 0.01, 33, 36, 8 }, { 0.01, 45, 48, 8 }, { 0.01, 57, 72, 0 } };
    QTest::newRow("the gate the unit states, not the one asked") << 0.01
        << QVector<ReplyAndPoll> { { 0.05, 13, 24, 40 }, { 0, 65, 72, 44 } };
    QTest::newRow("a stated gate beyond the range waits no longer than its limit") << 0.1
        << QVector<ReplyAndPoll> { { 30, 121, 240, 9882 } };
    QTest::newRow("a stated gate below it waits 10 ms") << 0.01
        << QVector<ReplyAndPoll> { { 0.001, 13, 14, 10 } };
}

void RunPaceTest::pollDelays()
{
    QFETCH(double, asked);
    QFETCH(QVector<ReplyAndPoll>, polls);

    for (const auto follow : { RunPace::Follow::AskedTimeConstant, RunPace::Follow::StatedTimeConstant }) {
        RunPace pace(asked, follow);
        QCOMPARE(pace.pollDelayMs(0), 0);
        for (int i = 0; i < polls.size(); ++i) {
            const ReplyAndPoll &poll = polls[i];
            CountsReading reading = FakeReading::counts(100 + i, poll.stated);
            pace.take(reading, pace.intervalMs());
            pace.replyCame(poll.replyMs);
            QVERIFY2(pace.pollDelayMs(poll.pollMs) == poll.delayMs,
                     qPrintable(QStringLiteral("poll %1: %2 ms").arg(i + 1).arg(pace.pollDelayMs(poll.pollMs))));
            QCOMPARE(pace.pollDelayMs(poll.pollMs + poll.delayMs), 0);
        }
    }
}

void RunPaceTest::judgements_data()
{
    QTest::addColumn<RunPace::Follow>("follow");
    QTest::addColumn<double>("required"); // after the counter was started again; 0: no such
    QTest::addColumn<QVector<Judged>>("readings");

    const auto asked = RunPace::Follow::AskedTimeConstant;
    const auto stated = RunPace::Follow::StatedTimeConstant;
    const auto same = RunPace::ReadAgain::SameCounts;
    const auto sameGate = RunPace::ReadAgain::SameGate;
    // A unit whose gates another client restarted answers with the gate
    // before the level was set.
    QTest::newRow("sweep: the counts of the level before, read again") << stated << 0.0
        << QVector<Judged> { { -1, 5, 0.1, 120, Judged::Taken }, { 5, 5, 0.1, 120, Judged::ReadAgain, same },
                             { -1, 7, 0.1, 120, Judged::Taken } };
    QTest::newRow("sweep: the same counts twice are no reading") << stated << 0.0
        << QVector<Judged> { { 5, 5, 0.1, 120, Judged::ReadAgain, same }, { -1, 5, 0.1, 120, Judged::Failed },
                             { 5, 6, 0.1, 120, Judged::Taken } };
    // Later in a run, the gate the reading before took, read again (another
    // client restarted the unit's gates): thousands of counts a gate, which
    // two gates would not give by chance.
    QTest::newRow("counts: the same gate read again in the run") << asked << 0.0
        << QVector<Judged> { { 4000, 5000, 0.1, 120, Judged::Taken },
                             { -1, 5000, 0.1, 120, Judged::ReadAgain, sameGate },
                             { -1, 5000, 0.1, 120, Judged::Failed },
                             { -1, 5000, 0.1, 120, Judged::ReadAgain, sameGate },
                             { -1, 5001, 0.1, 120, Judged::Taken } };
    QTest::newRow("histogram: the same gate after a failed one") << stated << 0.0
        << QVector<Judged> { { 4000, 5000, 0.1, 120, Judged::Taken }, { -1, -1, 0.1, 120, Judged::Failed },
                             { -1, 5000, 0.1, 120, Judged::ReadAgain, sameGate },
                             { -1, 7000, 0.1, 120, Judged::Taken } };
    // Gates of tens of counts give the counts of the one before often enough.
    QTest::newRow("counts: tens of counts, equal by chance") << asked << 0.0
        << QVector<Judged> { { 4, 20, 0.1, 120, Judged::Taken }, { -1, 20, 0.1, 120, Judged::Taken },
                             { -1, 20, 0.1, 120, Judged::Taken } };
    QTest::newRow("zeros are no gate to tell") << stated << 0.0
        << QVector<Judged> { { 0, 0, 0.1, 120, Judged::Taken } };
    QTest::newRow("too soon, then the same counts") << stated << 0.0
        << QVector<Judged> { { 5, 5, 0.2, 120, Judged::ReadAgain }, { -1, 5, 0.2, 240, Judged::ReadAgain, same },
                             { -1, 8, 0.2, 240, Judged::Taken } };
    QTest::newRow("after a restart, another time constant is no reading") << asked << 0.5
        << QVector<Judged> { { 3, 4, 0.1, 600, Judged::Failed }, { -1, 4, 0.1, 600, Judged::Failed },
                             { -1, 5, 0.5, 600, Judged::Taken } };
    QTest::newRow("after a restart, the time constant the unit stated before it") << stated << 0.2
        << QVector<Judged> { { 3, 4, 0.2, 240, Judged::Taken } };
}

void RunPaceTest::judgements()
{
    QFETCH(RunPace::Follow, follow);
    QFETCH(double, required);
    QFETCH(QVector<Judged>, readings);

    RunPace pace(0.1, follow);
    if (required > 0)
        pace.requireTimeConstant(required);
    for (int i = 0; i < readings.size(); ++i) {
        const Judged &judged = readings[i];
        if (judged.before >= 0)
            pace.referenceSet(FakeReading::counts(judged.before, 0.1));
        CountsReading reading = judged.counts >= 0 ? FakeReading::counts(judged.counts, judged.stated)
                                                   : CountsReading::failed(QStringLiteral("no reply"), judged.stated);
        const bool taken = pace.take(reading, judged.waitedMs);
        const Judged::Verdict verdict = !taken ? Judged::ReadAgain : reading.valid ? Judged::Taken : Judged::Failed;
        QVERIFY2(verdict == judged.verdict, qPrintable(QStringLiteral("reading %1: %2 %3").arg(i + 1).arg(verdict).arg(reading.failure)));
        if (verdict == Judged::ReadAgain)
            QVERIFY2(pace.readAgainReason() == judged.why, qPrintable(pace.readAgainText()));
        QCOMPARE(pace.isLastIndistinct(), verdict == Judged::Failed && required == 0 && judged.counts >= 0);
    }
}

QTEST_APPLESS_MAIN(RunPaceTest)
#include "tst_runpace.moc"
