#include "controlunitlink.h"
#include "counter.h"
#include "countsrun.h"
#include "fakeunit.h"
#include "gateclockunit.h"
#include "histogramrun.h"
#include "sweeprun.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(MeasurementRun::Start)

// The three runs against the scripted unit, driven by the event loop as the
// window and the tool drive them: what they send, which readings they take,
// when they read again, how they start, stop and end.
class RunsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void countsReadings_data();
    void countsReadings();
    void lastRunsGateAfterAFailedFirstReading_data();
    void lastRunsGateAfterAFailedFirstReading();
    void countsKeepTheLastSeconds();
    void runsTakeTheReferenceTheyBeginAt();
    void timedRunEndsWithinItsDuration();
    void histogramFollowsTheGate();
    void sweepLevels();
    void stoppedSweepSetsNoFurtherLevel();
    void startFailures_data();
    void startFailures();
    void startRefusedLate_data();
    void startRefusedLate();
    void sweepReferenceRefusedLate();
    void eachGateReadOnceOnABusyMachine();
    void unitRestartedDuringCounts_data();
    void unitRestartedDuringCounts();
    void replyOnAConnectionMadeWithinAPoll();
    void sweepAcrossAUnitRestart_data();
    void sweepAcrossAUnitRestart();
    void noLevelReadFromAGateBeforeIt();

    // Another client of the unit, and the unit restarted.
    void restartAfterAnotherClientsStartReadsAgain_data();
    void restartAfterAnotherClientsStartReadsAgain();
    void noGateTakenTwiceAfterAnotherClientsStart_data();
    void noGateTakenTwiceAfterAnotherClientsStart();

private:
    std::unique_ptr<ControlUnitLink> link;
    std::unique_ptr<Counter> counter;
};

namespace {

QByteArray data(double timeConstant)
{
    return FakeUnit::dataReply(timeConstant, 100, 60, 25, 5);
}

// Counts that differ from level to level, as a sweep's do.
QList<FakeUnit::Reply> levelData(int levels)
{
    QList<FakeUnit::Reply> replies;
    for (int level = 0; level < levels; ++level)
        replies << FakeUnit::scripted(FakeUnit::dataReply(0.02, 100 + level, 60, 25, 5));
    return replies;
}

int countOf(const QList<QByteArray> &commands, const QByteArray &start)
{
    return int(std::count_if(commands.cbegin(), commands.cend(),
                             [&start](const QByteArray &command) { return command.startsWith(start); }));
}

} // namespace

void RunsTest::initTestCase()
{
    qRegisterMetaType<CountsReading>();
}

void RunsTest::init()
{
    link.reset(new ControlUnitLink);
    link->setAddress(QHostAddress(QHostAddress::LocalHost));
    counter.reset(new Counter(link.get()));
}

void RunsTest::cleanup()
{
    counter.reset();
    link.reset();
}

void RunsTest::countsReadings_data()
{
    QTest::addColumn<QList<FakeUnit::Reply>>("replies"); // the last stays
    QTest::addColumn<int>("readAgain");
    QTest::addColumn<int>("taken"); // of the 3 asked for that did not fail, and the failed ones
    QTest::addColumn<int>("valid");
    QTest::addColumn<QString>("endReason");

    const auto reply = [](const QByteArray &bytes) { return FakeUnit::scripted(bytes); };
    const QByteArray failed("[]");
    QTest::newRow("the gate asked for") << QList<FakeUnit::Reply> { reply(data(0.02)) } << 0 << 3 << 3 << QString();
    // A unit that acts on START late answers the first poll with its last
    // run's gate: read again, never the run's.
    QTest::newRow("the last run's gate first") << QList<FakeUnit::Reply> { reply(data(0.5)), reply(data(0.02)) } << 1
                                               << 3 << 3 << QString();
    QTest::newRow("no time constant stated") << QList<FakeUnit::Reply> { reply(R"({"Channel0":4})") } << 0 << 3 << 3
                                             << QString();
    // The readings asked for are rows: a failed one is the run's, and one more is taken.
    QTest::newRow("failed readings are read again")
        << QList<FakeUnit::Reply> { reply(failed), reply(data(0.02)), reply(failed), reply(data(0.02)) } << 0 << 5
        << 3 << QString();
    // As many failed as were asked for: the run gives up, saying so.
    QTest::newRow("as many failed as asked for")
        << QList<FakeUnit::Reply> { reply(failed), reply(data(0.02)), reply(failed) } << 0 << 4 << 1
        << QStringLiteral("the run ended with 1 of the 3 readings asked for: 3 failed");
    QTest::newRow("every reading failed") << QList<FakeUnit::Reply> { reply(failed) } << 0 << 3 << 0
                                          << QStringLiteral("the run ended with 0 of the 3 readings asked for: 3 failed");
}

void RunsTest::countsReadings()
{
    QFETCH(QList<FakeUnit::Reply>, replies);
    QFETCH(int, readAgain);
    QFETCH(int, taken);
    QFETCH(int, valid);
    QFETCH(QString, endReason);
    FakeUnit unit;
    unit.setReplies("DATA?", replies);

    CountsRun run(counter.get());
    run.setKeptSeconds(60);
    QSignalSpy takenSpy(&run, &CountsRun::readingTaken);
    QSignalSpy again(&run, &MeasurementRun::readAgain);
    QSignalSpy finished(&run, &MeasurementRun::finished);
    RunLength length;
    length.readings = 3;
    QCOMPARE(run.start(0.02, length), MeasurementRun::Start::Started);
    QVERIFY(finished.wait(3000));

    QCOMPARE(takenSpy.count(), taken);
    QCOMPARE(again.count(), readAgain);
    QCOMPARE(run.readings().size(), taken);
    QCOMPARE(run.readingCount(), taken);
    QCOMPARE(run.failedReadingCount(), taken - valid);
    QCOMPARE(int(std::count_if(run.readings().cbegin(), run.readings().cend(),
                               [](const TimedReading &reading) { return reading.reading.valid; })),
             valid);
    QCOMPARE(run.endReason(), endReason);
    QCOMPARE(unit.commands().first(), QByteArray("START 0.02"));
    QCOMPARE(countOf(unit.commands(), "DATA?"), taken + readAgain);
    // At the pace of the time constant asked for, a poll interval apart.
    const QVector<TimedReading> &readings = run.readings();
    QVERIFY2(readings.first().seconds >= 0.024 * (1 + readAgain) - 0.001, qPrintable(QString::number(readings.first().seconds)));
    QVERIFY2(readings.last().seconds >= 0.024 * (taken + readAgain) - 0.001, qPrintable(QString::number(readings.last().seconds)));
    QVERIFY(!run.isRunning());
}

void RunsTest::lastRunsGateAfterAFailedFirstReading_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<int>("readings"); // asked for: those that did not fail
    QTest::addColumn<int>("readAgain");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("gates"); // of 0.02 s, taken into the histogram

    QTest::newRow("counts, not JSON") << "counts" << QByteArray("[]") << 2 << 1 << 1 << 0;
    QTest::newRow("histogram, not JSON") << "histogram" << QByteArray("[]") << 2 << 1 << 1 << 2;
    // A refusal is no JSON text: the link waits for one to the end of its
    // wait and gives the connection up. The counter is started again on a
    // connection made anew. The last run's gate that comes then is no
    // reading of the run either: for counts its time constant is not the
    // one asked for; the histogram, which follows the one the unit states
    // and had none stated yet, reads it again as it came too soon.
    QTest::newRow("counts, refused") << "counts" << QByteArray("ERR\r\n") << 3 << 0 << 2 << 0;
    QTest::newRow("histogram, refused") << "histogram" << QByteArray("ERR\r\n") << 3 << 1 << 2 << 3;
}

// A unit still busy with the START answers the first poll with nothing a
// reading can be made of, and the next with the last gate of its previous
// run (0.5 s, 48 ms after the START): that reading came before a whole gate
// of the time constant it states had passed since the START, and is read
// again like any first one, never taken as the run's.
void RunsTest::lastRunsGateAfterAFailedFirstReading()
{
    QFETCH(QString, run);
    QFETCH(QByteArray, firstReply);
    QFETCH(int, readings);
    QFETCH(int, readAgain);
    QFETCH(int, starts);
    QFETCH(int, gates);
    FakeUnit unit;
    unit.setReply("START", QByteArray("OK"));
    unit.setReplies("DATA?", { FakeUnit::scripted(firstReply),
                               FakeUnit::scripted(FakeUnit::dataReply(0.5, 500, 500, 500, 500)),
                               FakeUnit::scripted(data(0.02)) });
    RunLength length;
    length.readings = readings;

    std::unique_ptr<MeasurementRun> measurement;
    CountsRun *counts = nullptr;
    HistogramRun *histogram = nullptr;
    if (run == QLatin1String("counts")) {
        counts = new CountsRun(counter.get());
        counts->setKeptSeconds(60);
        measurement.reset(counts);
    } else {
        histogram = new HistogramRun(counter.get());
        measurement.reset(histogram);
    }
    QSignalSpy again(measurement.get(), &MeasurementRun::readAgain);
    QSignalSpy finished(measurement.get(), &MeasurementRun::finished);
    const MeasurementRun::Start started = counts ? counts->start(0.02, length) : histogram->start(0.02, length);
    QCOMPARE(started, MeasurementRun::Start::Started);
    QVERIFY(finished.wait(3000));

    if (counts) {
        const TimedReading last = counts->readings().last();
        QVERIFY(last.reading.valid);
        QCOMPARE(last.reading.rate(0), 5000.0);
        QCOMPARE(last.reading.timeConstant, 0.02);
    } else {
        QStringList bars;
        for (const double height : histogram->heights())
            bars << QString::number(height);
        QVERIFY2(histogram->heights() == (QVector<double> { 40.0 * gates, 35.0 * gates, 20.0 * gates, 5.0 * gates }),
                 qPrintable(bars.join(QStringLiteral(", "))));
    }
    QCOMPARE(again.count(), readAgain);
    QCOMPARE(countOf(unit.commands(), "START 0.02"), starts);
}

// What a run measures at, for the window to show and the metadata to
// record: the reference the counter last set as the run began; a sweep's own
// levels come after it.
void RunsTest::runsTakeTheReferenceTheyBeginAt()
{
    FakeUnit unit;
    unit.setReply("DAC", QByteArray("OK"));
    unit.setReply("START", QByteArray("OK"));
    CountsRun counts(counter.get());
    HistogramRun histogram(counter.get());
    SweepRun sweep(counter.get());

    QCOMPARE(counts.start(0.02), MeasurementRun::Start::Started);
    counts.stop();
    QCOMPARE(counts.referenceAtStart(), std::optional<int>());

    QVERIFY(counter->setReference(480).isSet());
    QCOMPARE(counts.start(0.02), MeasurementRun::Start::Started);
    counts.stop();
    QCOMPARE(histogram.start(0.02), MeasurementRun::Start::Started);
    histogram.stop();
    QCOMPARE(counts.referenceAtStart(), std::optional<int>(480));
    QCOMPARE(histogram.referenceAtStart(), std::optional<int>(480));

    QCOMPARE(sweep.start({ 100, 300, 100 }, 0.02), MeasurementRun::Start::Started);
    sweep.stop();
    QCOMPARE(sweep.referenceAtStart(), std::optional<int>(480));
    QCOMPARE(counter->knownReference(), std::optional<int>(100));
}

void RunsTest::countsKeepTheLastSeconds()
{
    FakeUnit unit;
    unit.setReply("DATA?", data(0.02));
    CountsRun run(counter.get());
    run.setKeptSeconds(0.1);
    QSignalSpy finished(&run, &MeasurementRun::finished);
    RunLength length;
    length.readings = 10;
    QCOMPARE(run.start(0.02, length), MeasurementRun::Start::Started);
    QVERIFY(finished.wait(3000));
    const QVector<TimedReading> &kept = run.readings();
    QVERIFY2(kept.size() >= 1 && kept.size() <= 5, qPrintable(QString::number(kept.size())));
    QVERIFY(kept.last().seconds - kept.first().seconds <= 0.1);
    QCOMPARE(run.readingCount(), 10);
}

// Polls as long as one starts within the duration: at 24 ms, 48, 72 and 96 ms
// of 100 ms.
void RunsTest::timedRunEndsWithinItsDuration()
{
    FakeUnit unit;
    unit.setReply("DATA?", data(0.02));
    CountsRun run(counter.get());
    QSignalSpy finished(&run, &MeasurementRun::finished);
    run.setKeptSeconds(1);
    RunLength length;
    length.durationMs = 100;
    QCOMPARE(run.start(0.02, length), MeasurementRun::Start::Started);
    QCOMPARE(run.expectedReadings(), 4);
    QVERIFY(finished.wait(3000));
    // No poll started after the duration.
    QVERIFY(run.readings().last().seconds <= 0.100 + 1.0);
    QVERIFY2(run.readingCount() >= 1 && run.readingCount() <= 4, qPrintable(QString::number(run.readingCount())));
}

// The unit counts over 0.05 s gates while 0.02 s was asked: the first poll,
// 24 ms after START, holds a gate begun before it and is read again; from
// then on the polls come a gate apart, and each reading's bins are added once.
void RunsTest::histogramFollowsTheGate()
{
    FakeUnit unit;
    unit.setReply("START", QByteArray("OK"));
    unit.setReply("DATA?", data(0.05));
    HistogramRun run(counter.get());
    QSignalSpy taken(&run, &HistogramRun::readingTaken);
    QSignalSpy again(&run, &MeasurementRun::readAgain);
    QSignalSpy finished(&run, &MeasurementRun::finished);
    RunLength length;
    length.readings = 2;
    QCOMPARE(run.start(0.02, length), MeasurementRun::Start::Started);
    QVERIFY(finished.wait(3000));

    QCOMPARE(again.count(), 1);
    QCOMPARE(taken.count(), 2);
    QCOMPARE(run.intervalMs(), 60);
    QCOMPARE(run.heights(), (QVector<double> { 80, 70, 40, 10 }));
    QVERIFY(run.elapsedMs() >= 24 + 60 + 60);
    run.setCumulative(false);
    run.reset();
    QCOMPARE(run.heights(), (QVector<double> { 0, 0, 0, 0 }));
}

void RunsTest::sweepLevels()
{
    FakeUnit unit;
    unit.setReply("START", QByteArray("OK"));
    unit.setReply("DAC", QByteArray("OK"));
    unit.setReplies("DATA?", { FakeUnit::scripted(data(0.02)), FakeUnit::scripted("[]"),
                               FakeUnit::scripted(FakeUnit::dataReply(0.02, 90, 50, 20, 4)) });
    SweepRun run(counter.get());
    QSignalSpy measured(&run, &SweepRun::levelMeasured);
    QSignalSpy finished(&run, &MeasurementRun::finished);
    QCOMPARE(run.start({ 0, 30, 10 }, 0.02), MeasurementRun::Start::Started);
    QVERIFY(finished.wait(3000));

    QCOMPARE(unit.commands(), (QList<QByteArray> { "START 0.02", "DAC 15,0", "DATA?", "DAC 15,0.01", "DATA?",
                                                   "DAC 15,0.02", "DATA?" }));
    QCOMPARE(measured.count(), 3);
    QCOMPARE(run.levelsDone(), 3);
    QVector<int> levels;
    QVector<bool> valid;
    for (const LevelReading &level : run.levels()) {
        levels << level.level;
        valid << level.reading.valid;
    }
    QCOMPARE(levels, (QVector<int> { 0, 10, 20 }));
    QCOMPARE(valid, (QVector<bool> { true, false, true }));
    // Each level is read a whole poll interval after its reference was set.
    const QList<QByteArray> commands = unit.commands();
    const QList<qint64> times = unit.commandTimes();
    for (int i = 2; i < commands.size(); i += 2)
        QVERIFY2(times[i] - times[i - 1] >= 20, qPrintable(QString::number(times[i] - times[i - 1])));
}

void RunsTest::stoppedSweepSetsNoFurtherLevel()
{
    FakeUnit unit;
    unit.setReply("START", QByteArray("OK"));
    unit.setReply("DAC", QByteArray("OK"));
    unit.setReplies("DATA?", levelData(11));
    SweepRun run(counter.get());
    connect(&run, &SweepRun::levelMeasured, &run, [&run](int level) {
        if (level == 10)
            run.stop();
    });
    QSignalSpy finished(&run, &MeasurementRun::finished);
    QCOMPARE(run.start({ 0, 100, 10 }, 0.02), MeasurementRun::Start::Started);
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), 3000);
    QTest::qWait(100);
    QCOMPARE(unit.commands(), (QList<QByteArray> { "START 0.02", "DAC 15,0", "DATA?", "DAC 15,0.01", "DATA?" }));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(run.levelsDone(), 2);
}

void RunsTest::startFailures_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<bool>("unitThere");
    QTest::addColumn<QByteArray>("startReply");
    QTest::addColumn<MeasurementRun::Start>("start");
    QTest::addColumn<QString>("failure");

    const QString unreachable = QStringLiteral("the control unit at 127.0.0.1 cannot be reached: Connection refused");
    const QString refused = QStringLiteral("the control unit at 127.0.0.1 answered \"ERR\" to \"START 0.02\"");
    for (const char *run : { "counts", "sweep", "histogram" })
        QTest::addRow("%s, no unit", run) << run << false << QByteArray() << MeasurementRun::Start::Unreachable
                                          << unreachable;
    QTest::newRow("sweep, START refused") << "sweep" << true << QByteArray("ERR\r\n")
                                          << MeasurementRun::Start::NotStarted << refused;
    QTest::newRow("histogram, START refused") << "histogram" << true << QByteArray("ERR\r\n")
                                              << MeasurementRun::Start::NotStarted << refused;
    // Counts do not wait for the answer to START, as the window never did.
    QTest::newRow("counts, START refused") << "counts" << true << QByteArray("ERR\r\n")
                                           << MeasurementRun::Start::Started << QString();
}

void RunsTest::startFailures()
{
    QFETCH(QString, run);
    QFETCH(bool, unitThere);
    QFETCH(QByteArray, startReply);
    QFETCH(MeasurementRun::Start, start);
    QFETCH(QString, failure);
    std::unique_ptr<FakeUnit> unit;
    if (unitThere) {
        unit.reset(new FakeUnit);
        unit->setReply("START", startReply);
    }

    std::unique_ptr<MeasurementRun> measurement;
    MeasurementRun::Start started;
    if (run == QLatin1String("counts")) {
        auto *counts = new CountsRun(counter.get());
        measurement.reset(counts);
        started = counts->start(0.02);
    } else if (run == QLatin1String("sweep")) {
        auto *sweep = new SweepRun(counter.get());
        measurement.reset(sweep);
        started = sweep->start({ 0, 30, 10 }, 0.02);
    } else {
        auto *histogram = new HistogramRun(counter.get());
        measurement.reset(histogram);
        started = histogram->start(0.02);
    }
    QCOMPARE(started, start);
    QCOMPARE(measurement->startFailure(), failure);
    QCOMPARE(measurement->isRunning(), start == MeasurementRun::Start::Started);
    if (unit && start != MeasurementRun::Start::Started)
        QVERIFY(!unit->commands().contains("DATA?") && countOf(unit->commands(), "DAC") == 0);
}

void RunsTest::startRefusedLate_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<MeasurementRun::Start>("start");

    // The sweep reads the refusal within the wait of its first level; the
    // others ahead of their first reading.
    QTest::newRow("sweep") << "sweep" << MeasurementRun::Start::NotStarted;
    QTest::newRow("histogram") << "histogram" << MeasurementRun::Start::Started;
    QTest::newRow("counts") << "counts" << MeasurementRun::Start::Started;
}

// A unit that refuses START after the run stopped waiting for its answer (the
// counts run never waits): the run did not start, and takes no reading.
void RunsTest::startRefusedLate()
{
    QFETCH(QString, run);
    QFETCH(MeasurementRun::Start, start);
    FakeUnit unit;
    unit.setReply("START", FakeUnit::scripted("ERR\r\n", 70));
    unit.setReply("DAC", FakeUnit::scripted("OK\r\n", 100));
    unit.setReply("DATA?", FakeUnit::scripted(data(0.02), 100));

    std::unique_ptr<MeasurementRun> measurement;
    if (run == QLatin1String("counts"))
        measurement.reset(new CountsRun(counter.get()));
    else if (run == QLatin1String("sweep"))
        measurement.reset(new SweepRun(counter.get()));
    else
        measurement.reset(new HistogramRun(counter.get()));
    QSignalSpy refused(measurement.get(), &MeasurementRun::startRefused);
    QSignalSpy finished(measurement.get(), &MeasurementRun::finished);
    RunLength length;
    length.readings = 3;
    MeasurementRun::Start started;
    if (auto *counts = qobject_cast<CountsRun *>(measurement.get()))
        started = counts->start(0.02, length);
    else if (auto *sweep = qobject_cast<SweepRun *>(measurement.get()))
        started = sweep->start({ 0, 30, 10 }, 0.02);
    else
        started = static_cast<HistogramRun *>(measurement.get())->start(0.02, length);
    QCOMPARE(started, start);
    if (start == MeasurementRun::Start::Started)
        QVERIFY(refused.wait(2000));
    QTest::qWait(100);

    QCOMPARE(measurement->startFailure(),
             QStringLiteral("the control unit at 127.0.0.1 answered \"ERR\" to \"START 0.02\" after its wait"));
    QVERIFY(!measurement->isRunning());
    QCOMPARE(measurement->readingCount(), 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(countOf(unit.commands(), "DATA?"), start == MeasurementRun::Start::Started ? 1 : 0);
}

// A level whose reference the unit refuses after the long wait: the refusal
// comes ahead of the level's reading, and the level fails as one whose
// reference could not be set.
void RunsTest::sweepReferenceRefusedLate()
{
    FakeUnit unit;
    unit.setReply("START", QByteArray("OK"));
    unit.setReplies("DAC", { FakeUnit::scripted("ERR\r\n", Wire::longReplyWaitMs + 60), FakeUnit::scripted("OK") });
    QList<FakeUnit::Reply> readings = FakeUnit::distinctDataReplies(2, 0.02, 100, 60, 25, 5);
    for (FakeUnit::Reply &reading : readings)
        reading.delayMs = 150;
    unit.setReplies("DATA?", readings);
    SweepRun run(counter.get());
    QSignalSpy finished(&run, &MeasurementRun::finished);
    QCOMPARE(run.start({ 0, 20, 10 }, 0.02), MeasurementRun::Start::Started);
    QVERIFY(finished.wait(4000));

    QCOMPARE(run.levelsDone(), 2);
    const CountsReading refused = run.levels().at(0).reading;
    QVERIFY(!refused.valid);
    QCOMPARE(refused.failure, QStringLiteral("the reference could not be set to 0 mV: the control unit at 127.0.0.1 "
                                             "answered \"ERR\" to \"DAC 15,0\" after its wait"));
    QVERIFY2(run.levels().at(1).reading.valid, qPrintable(run.levels().at(1).reading.failure));
}

namespace {

// Keeps the event loop busy now and then, as other work on the machine does:
// a poll timer due meanwhile fires late, and the one after early.
class BusyLoop
{
public:
    BusyLoop(int everyMs, int busyMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [busyMs] { QThread::msleep(ulong(busyMs)); });
        m_timer.start(everyMs);
    }

private:
    QTimer m_timer;
};

QString gateText(const GateClockUnit::Gate &gate)
{
    return QStringLiteral("run %1 gate %2 (%3-%4 ms)").arg(gate.run).arg(gate.number).arg(gate.beganMs).arg(gate.endedMs);
}

} // namespace

// Counts at 0.01 s while the event loop is now and then held up: every
// reading is a gate of its own, never the gate of the reading before read a
// second time, and the timer keeps its nominal interval.
void RunsTest::eachGateReadOnceOnABusyMachine()
{
    GateClockUnit unit;
    CountsRun run(counter.get());
    run.setKeptSeconds(60);
    QSignalSpy finished(&run, &MeasurementRun::finished);
    RunLength length;
    length.readings = 150;
    BusyLoop busy(37, 9);
    QCOMPARE(run.start(0.01, length), MeasurementRun::Start::Started);
    QCOMPARE(run.findChild<QTimer *>(QStringLiteral("pollTimer"))->interval(), 12);
    QVERIFY(finished.wait(10000));

    QStringList twice;
    const QVector<TimedReading> &readings = run.readings();
    for (int i = 1; i < readings.size(); ++i) {
        const GateClockUnit::Gate gate = GateClockUnit::gateOf(readings[i].reading);
        if (readings[i].reading.valid && readings[i - 1].reading.valid
            && gate == GateClockUnit::gateOf(readings[i - 1].reading))
            twice << QStringLiteral("reading %1: %2").arg(i + 1).arg(gateText(gate));
    }
    QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QStringLiteral("; "))));
    QCOMPARE(run.findChild<QTimer *>(QStringLiteral("pollTimer"))->interval(), 12);
}

void RunsTest::unitRestartedDuringCounts_data()
{
    QTest::addColumn<bool>("downForAWhile"); // else switched off and on at once

    QTest::newRow("switched off and on") << false;
    QTest::newRow("out of reach for a while") << true;
}

// The unit is restarted during a run: its power-on answer (its own 0.1 s
// gate, zeros first) is never a reading of the run. The counter is started
// again at the run's time constant before the next reading, its parameters
// read and told, and every later reading is a gate of that START.
void RunsTest::unitRestartedDuringCounts()
{
    QFETCH(bool, downForAWhile);
    std::unique_ptr<GateClockUnit> unit(new GateClockUnit);
    CountsRun run(counter.get());
    run.setKeptSeconds(60);
    QSignalSpy taken(&run, &CountsRun::readingTaken);
    QSignalSpy restarted(&run, &MeasurementRun::counterRestarted);
    QCOMPARE(run.start(0.02), MeasurementRun::Start::Started);
    QTRY_VERIFY_WITH_TIMEOUT(taken.count() >= 3, 3000);
    if (downForAWhile) {
        unit.reset();
        QTRY_VERIFY_WITH_TIMEOUT(taken.count() >= 6, 3000);
        unit.reset(new GateClockUnit);
    } else {
        unit->powerCycle();
    }
    const int before = taken.count();
    QTRY_VERIFY_WITH_TIMEOUT(taken.count() >= before + 8, 5000);
    run.stop();

    QCOMPARE(restarted.count(), 1);
    const CounterRestart restart = restarted.first().first().value<CounterRestart>();
    QCOMPARE(restart.timeConstant, 0.02);
    QVERIFY(restart.parameters.valid);
    QVERIFY2(restart.text().startsWith(QStringLiteral("connection to the control unit at 127.0.0.1 made anew: the counter "
                                                      "was started again at 0.02 s; whether Ref0, Ref1, Ref2, Ref3 changed "
                                                      "cannot be told")),
             qPrintable(restart.text()));
    const QList<QByteArray> commands = unit->fake().commands();
    QVERIFY(commands.contains("START 0.02"));
    QVERIFY(commands.indexOf("START 0.02") < commands.indexOf("PARAMS?\r\n"));
    QStringList failures;
    for (const TimedReading &timed : run.readings()) {
        if (!timed.reading.valid) {
            failures << timed.reading.failure;
            continue;
        }
        // Before the restart the first unit's, after it a gate of the START.
        const GateClockUnit::Gate gate = GateClockUnit::gateOf(timed.reading);
        QVERIFY2(timed.reading.timeConstant == 0.02 && gate.number > 0, qPrintable(gateText(gate)));
    }
    // Out of reach, the readings fail as ever, saying why.
    if (downForAWhile)
        QVERIFY(!failures.isEmpty() && failures.filter(QStringLiteral("cannot be reached")) == failures);
    const QVector<TimedReading> &readings = run.readings();
    for (int i = readings.size() - 5; i < readings.size(); ++i)
        QVERIFY(unit->isStartedRun(GateClockUnit::gateOf(readings[i].reading).run));
}

// The link had to connect anew within a poll (the unit flooded the connection
// between two polls, and the link gave it up): the reply on the new
// connection is no reading, and the counter is started again at once.
void RunsTest::replyOnAConnectionMadeWithinAPoll()
{
    FakeUnit unit;
    unit.setReplies("DATA?", levelData(20));
    CountsRun run(counter.get());
    run.setKeptSeconds(60);
    QSignalSpy taken(&run, &CountsRun::readingTaken);
    QSignalSpy restarted(&run, &MeasurementRun::counterRestarted);
    QCOMPARE(run.start(0.02), MeasurementRun::Start::Started);
    QTRY_VERIFY_WITH_TIMEOUT(taken.count() >= 2, 3000);
    unit.sendUnsolicited(QByteArray(Wire::maxReplyBytes + 1, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(restarted.count() == 1 && taken.count() >= 6, 3000);
    run.stop();

    QStringList failures;
    for (const TimedReading &timed : run.readings()) {
        if (!timed.reading.valid)
            failures << timed.reading.failure;
    }
    QCOMPARE(failures, QStringList { QStringLiteral("the reply came on a connection to the control unit at 127.0.0.1 "
                                                    "made anew, which the counter was not started on") });
    QCOMPARE(unit.connectionCount(), 2);
    QCOMPARE(countOf(unit.commands(), "START 0.02"), 2);
}

void RunsTest::sweepAcrossAUnitRestart_data()
{
    QTest::addColumn<bool>("levelsKnown");

    QTest::newRow("trigger levels known") << true;
    QTest::newRow("trigger levels never read") << false;
}

// A unit restarted during a sweep: the counter is started again and the
// level in hand set again before it is read. Found with other trigger levels,
// the sweep ends there and says why; when the levels before are not known,
// it goes on and says that it cannot tell.
void RunsTest::sweepAcrossAUnitRestart()
{
    QFETCH(bool, levelsKnown);
    GateClockUnit unit;
    if (levelsKnown) {
        QVERIFY(counter->readParameters().valid);
        QVERIFY(counter->setLevel(0, 0.25).isSet());
    }
    SweepRun run(counter.get());
    QSignalSpy restarted(&run, &MeasurementRun::counterRestarted);
    QSignalSpy finished(&run, &MeasurementRun::finished);
    connect(&run, &SweepRun::levelMeasured, &run, [&unit](int level) {
        if (level == 40)
            unit.powerCycle();
    });
    QCOMPARE(run.start({ 0, 150, 10 }, 0.02), MeasurementRun::Start::Started);
    QVERIFY(finished.wait(5000));

    QCOMPARE(restarted.count(), 1);
    const CounterRestart restart = restarted.first().first().value<CounterRestart>();
    const QList<QByteArray> commands = unit.fake().commands();
    const int again = int(commands.lastIndexOf("START 0.02"));
    QVERIFY(again > 0);
    QCOMPARE(commands.mid(again, 3), (QList<QByteArray> { "START 0.02", "DAC 15,0.05", "PARAMS?\r\n" }));
    if (levelsKnown) {
        QCOMPARE(restart.changedLevels, QStringList { QStringLiteral("Ref0 50 mV (was 250 mV)") });
        QCOMPARE(run.endReason(), QStringLiteral("the sweep ended before 50 mV: trigger levels changed: Ref0 50 mV "
                                                 "(was 250 mV); the levels to come would not be of the same sweep"));
        QCOMPARE(run.levelsDone(), 5);
    } else {
        QVERIFY2(restart.text().endsWith(QStringLiteral("whether Ref0, Ref1, Ref2, Ref3 changed cannot be told")),
                 qPrintable(restart.text()));
        QVERIFY(run.endReason().isEmpty());
        QCOMPARE(run.levelsDone(), 15);
    }
    for (const LevelReading &level : run.levels()) {
        if (!level.reading.valid)
            continue;
        const GateClockUnit::Gate gate = GateClockUnit::gateOf(level.reading);
        QVERIFY2(unit.isStartedRun(gate.run) && gate.endedMs >= unit.levelSetMs(level.level),
                 qPrintable(QStringLiteral("%1 mV: %2").arg(level.level).arg(gateText(gate))));
    }
}

// Another client starts the unit's gates again (at 0.1 s) just after the
// sweep read 30 mV: until the new run's first gate is complete the unit
// answers with the gate read at 30 mV. No level holds a gate that ended before
// it was set: such a reading is read again, and a reading that is still that
// gate fails, saying why, counted apart.
void RunsTest::noLevelReadFromAGateBeforeIt()
{
    GateClockUnit unit;
    SweepRun run(counter.get());
    QSignalSpy again(&run, &MeasurementRun::readAgain);
    QSignalSpy finished(&run, &MeasurementRun::finished);
    // Right after the reading of 30 mV, the fourth.
    unit.startFromElsewhereAfterData(4, 0.1);
    QCOMPARE(run.start({ 0, 100, 10 }, 0.02), MeasurementRun::Start::Started);
    QVERIFY(finished.wait(5000));

    QStringList failures;
    for (const LevelReading &level : run.levels()) {
        if (!level.reading.valid) {
            failures << QStringLiteral("%1 mV: %2").arg(level.level).arg(level.reading.failure);
            continue;
        }
        const GateClockUnit::Gate gate = GateClockUnit::gateOf(level.reading);
        QVERIFY2(gate.endedMs >= unit.levelSetMs(level.level),
                 qPrintable(QStringLiteral("%1 mV, set at %2 ms: %3").arg(level.level).arg(unit.levelSetMs(level.level)).arg(gateText(gate))));
    }
    QCOMPARE(run.levelsDone(), 10);
    QVERIFY2(failures.value(0) == QStringLiteral("40 mV: the unit sent the same counts as before the level was set, twice"),
             qPrintable(failures.join(QStringLiteral("; "))));
    QCOMPARE(run.indistinctReadingCount(), failures.size());
    QVERIFY(again.count() >= failures.size());
    QCOMPARE(again.first().at(1).toString(), QStringLiteral("the unit sent the same counts as before the level was set"));
}

void RunsTest::restartAfterAnotherClientsStartReadsAgain_data()
{
    QTest::addColumn<bool>("sweep"); // else the histogram

    QTest::newRow("sweep") << true;
    QTest::newRow("histogram") << false;
}

// Another client starts the unit at 0.1 s during a run at 0.02 s: the sweep
// and the histogram follow the 0.1 s the unit states. Then the unit is
// restarted: the run starts the counter again at its 0.02 s and says so. The
// readings after it are gates of that very START, and must be the run's;
// the run must not require the 0.1 s of the other client's START, which no
// longer holds, and fail every reading to its end.
void RunsTest::restartAfterAnotherClientsStartReadsAgain()
{
    QFETCH(bool, sweep);
    GateClockUnit unit;
    unit.startFromElsewhereAfterData(3, 0.1);
    std::unique_ptr<MeasurementRun> run;
    QList<CountsReading> readings;
    QList<CountsReading> afterRestart;
    bool restartedYet = false;
    int ofTheOtherStart = 0;
    const auto take = [&](const CountsReading &reading) {
        readings << reading;
        if (restartedYet)
            afterRestart << reading;
        // Once the run follows the other client's 0.1 s, the unit restarts.
        if (reading.valid && reading.timeConstant == 0.1 && ++ofTheOtherStart == 2)
            unit.powerCycle();
    };
    RunLength length;
    length.readings = 20;
    if (sweep) {
        auto *sweepRun = new SweepRun(counter.get());
        run.reset(sweepRun);
        connect(sweepRun, &SweepRun::levelMeasured, sweepRun, [&](int, const CountsReading &reading) { take(reading); });
    } else {
        auto *histogramRun = new HistogramRun(counter.get());
        run.reset(histogramRun);
        connect(histogramRun, &HistogramRun::readingTaken, histogramRun,
                [&](double, const CountsReading &reading) { take(reading); });
    }
    QSignalSpy restarted(run.get(), &MeasurementRun::counterRestarted);
    QSignalSpy finished(run.get(), &MeasurementRun::finished);
    connect(run.get(), &MeasurementRun::counterRestarted, run.get(), [&] { restartedYet = true; });
    const MeasurementRun::Start start = sweep ? static_cast<SweepRun *>(run.get())->start({ 0, 200, 10 }, 0.02)
                                              : static_cast<HistogramRun *>(run.get())->start(0.02, length);
    QCOMPARE(start, MeasurementRun::Start::Started);
    QVERIFY(finished.wait(15000));

    QCOMPARE(restarted.count(), 1);
    QCOMPARE(restarted.first().first().value<CounterRestart>().timeConstant, 0.02);
    QVERIFY(unit.fake().commands().count("START 0.02") == 2);
    QStringList failures;
    int valid = 0;
    for (const CountsReading &reading : afterRestart) {
        if (reading.valid)
            ++valid;
        else
            failures << reading.failure;
    }
    QVERIFY2(afterRestart.size() >= 5, qPrintable(QString::number(afterRestart.size())));
    // A failure or two while the restart settles, never all of them.
    QVERIFY2(valid >= afterRestart.size() - 2,
             qPrintable(QStringLiteral("%1 of %2 readings after the restart failed: %3")
                            .arg(failures.size())
                            .arg(afterRestart.size())
                            .arg(failures.join(QStringLiteral("; ")))));
}

void RunsTest::noGateTakenTwiceAfterAnotherClientsStart_data()
{
    QTest::addColumn<bool>("histogram"); // else counts

    QTest::newRow("counts") << false;
    QTest::newRow("histogram") << true;
}

// Another client starts the unit at 0.1 s during a run at 0.02 s: until the
// first 0.1 s gate is complete the unit answers with the last 0.02 s gate,
// again and again. Each taken reading must be a gate of its own: a gate
// taken twice is a row twice (counts), its bins added twice (histogram).
void RunsTest::noGateTakenTwiceAfterAnotherClientsStart()
{
    QFETCH(bool, histogram);
    GateClockUnit unit;
    unit.startFromElsewhereAfterData(4, 0.1);
    std::unique_ptr<MeasurementRun> run;
    QList<CountsReading> taken;
    RunLength length;
    length.readings = 10;
    if (histogram) {
        auto *histogramRun = new HistogramRun(counter.get());
        run.reset(histogramRun);
        connect(histogramRun, &HistogramRun::readingTaken, histogramRun,
                [&](double, const CountsReading &reading) { taken << reading; });
        QCOMPARE(histogramRun->start(0.02, length), MeasurementRun::Start::Started);
    } else {
        auto *countsRun = new CountsRun(counter.get());
        run.reset(countsRun);
        connect(countsRun, &CountsRun::readingTaken, countsRun,
                [&](double, const CountsReading &reading) { taken << reading; });
        QCOMPARE(countsRun->start(0.02, length), MeasurementRun::Start::Started);
    }
    QSignalSpy finished(run.get(), &MeasurementRun::finished);
    QVERIFY(finished.wait(10000));

    QStringList twice;
    for (int i = 1; i < taken.size(); ++i) {
        const GateClockUnit::Gate gate = GateClockUnit::gateOf(taken[i]);
        if (taken[i].valid && taken[i - 1].valid && gate == GateClockUnit::gateOf(taken[i - 1]))
            twice << QStringLiteral("reading %1: %2").arg(i + 1).arg(gateText(gate));
    }
    QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(RunsTest)
#include "tst_runs.moc"
