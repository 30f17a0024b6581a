#include "countermodel.h"
#include "plateau.h"
#include "pulseheight.h"
#include "settinglimits.h"

#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

// A sweep of the simulator's pulse model: every channel at trigger level
// `trigger` mV, the reference from start to stop by step, the counts of one
// gate drawn as the simulator draws them.
QVector<LevelReading> simulatedSweep(int trigger, const SweepPlan &plan, double gate, double rate, quint64 seed)
{
    CounterModel model(seed, rate);
    for (int channel = 0; channel < Channels::count; ++channel)
        model.setTriggerLevel(channel, trigger / 1000.0);
    std::mt19937_64 generator(seed);
    QVector<LevelReading> levels;
    for (int level = plan.start; level <= plan.stop; level += plan.step) {
        model.setReferenceLevel(level / 1000.0);
        const auto counts = model.drawCounts(gate, generator);
        CountsReading reading;
        reading.valid = true;
        reading.timeConstant = gate;
        for (int channel = 0; channel < Channels::count; ++channel) {
            reading.counts[channel] = double(counts[size_t(channel)]);
            reading.reported[channel] = true;
        }
        levels.append({ level, reading });
    }
    return levels;
}

// The model's own plateau over the reference levels [start, stop] at a
// trigger level: the level (to 1 mV) where ln(survival) is flattest, and the
// valley around it, up to the steepest level on either side.
struct KnownPlateau
{
    double flattest = 0;
    double low = 0;
    double high = 0;
};

double modelSlope(int trigger, double level)
{
    const double lower = CounterModel::survival((trigger + level) / 1000.0);
    const double upper = CounterModel::survival((trigger + level + 1) / 1000.0);
    return std::abs(std::log(upper) - std::log(lower));
}

KnownPlateau knownPlateau(int trigger, int start, int stop)
{
    KnownPlateau known;
    double least = HUGE_VAL;
    for (int level = start; level < stop; ++level) {
        if (modelSlope(trigger, level) < least) {
            least = modelSlope(trigger, level);
            known.flattest = level + 0.5;
        }
    }
    double steepest = 0;
    for (int level = start; level < known.flattest; ++level) {
        if (modelSlope(trigger, level) > steepest) {
            steepest = modelSlope(trigger, level);
            known.low = level;
        }
    }
    steepest = 0;
    for (int level = int(known.flattest); level < stop; ++level) {
        if (modelSlope(trigger, level) > steepest) {
            steepest = modelSlope(trigger, level);
            known.high = level + 1;
        }
    }
    return known;
}

// The model's pulse heights gather at 0.38 and 0.72 V; beyond the last lies
// only its thin, broad high-energy part.
constexpr int lastPeakMv = 720;

// Whether reference levels [start, stop] at a trigger level hold a level where
// the model's ln(survival) is flattest around it: the bottom of a valley.
bool holdsValley(int trigger, int start, int stop)
{
    for (int level = std::max(start, 1); level < stop; ++level) {
        const double slope = modelSlope(trigger, level);
        if (slope <= modelSlope(trigger, level - 1) && slope <= modelSlope(trigger, level + 1))
            return true;
    }
    return false;
}

SweepPoint point(int level, double counts, double gate = 1)
{
    SweepPoint point;
    point.level = level;
    point.measured = counts >= 0;
    point.counts = std::max(counts, 0.0);
    point.gate = gate;
    return point;
}

// Points from counts per level; a negative count is a level that failed.
QVector<SweepPoint> points(int start, int step, const QVector<double> &counts)
{
    QVector<SweepPoint> result;
    for (int i = 0; i < counts.size(); ++i)
        result.append(point(start + i * step, counts[i]));
    return result;
}

QVector<double> exponential(int count, double first, double perStep)
{
    QVector<double> counts;
    for (int i = 0; i < count; ++i)
        counts.append(std::round(first * std::exp(-perStep * i)));
    return counts;
}

} // namespace

Q_DECLARE_METATYPE(Plateau::Outcome)

// The plateau of a sweep's channels, the errors of its points and the pulse-height view.
class PlateauTest : public QObject
{
    Q_OBJECT
private slots:
    void foundOnSimulatedSweeps_data();
    void foundOnSimulatedSweeps();
    void notInTheTail_data();
    void notInTheTail();
    void sweepWhollyInTheTail();
    void outcomes_data();
    void outcomes();
    void plateauWithGaps();
    void plateauBeyondTheNoise_data();
    void plateauBeyondTheNoise();
    void flatSweepIsNotSaidToFall();
    void suggestedTrigger_data();
    void suggestedTrigger();
    void errorsOfPoints();
    void pulseHeights();
    void pulseHeightPeaksAtTheModelsPeak();
    void summaryAndJson();
};

void PlateauTest::foundOnSimulatedSweeps_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("gate");
    QTest::addColumn<double>("rate");
    // Whether the counts resolve the valley: a plateau must then be found.
    // Where they do not, none may be found, but one found must lie in the valley.
    QTest::addColumn<bool>("resolved");

    // The valley between the model's peaks at 0.38 and 0.72 V, from the
    // steepest level of the one to that of the other, at several triggers.
    QTest::newRow("trigger 50") << 50 << 340 << 840 << 20 << 1.0 << 30000.0 << true;
    QTest::newRow("trigger 150") << 150 << 240 << 740 << 20 << 1.0 << 30000.0 << true;
    QTest::newRow("trigger 300, 10 mV steps") << 300 << 90 << 590 << 10 << 1.0 << 30000.0 << true;
    QTest::newRow("trigger 0, 10 mV steps") << 0 << 390 << 890 << 10 << 1.0 << 30000.0 << true;
    // The valley between the noise and the peak at 0.38 V, seen with long gates.
    QTest::newRow("low valley, trigger 50") << 50 << 80 << 340 << 20 << 10.0 << 30000.0 << true;
    // The broad part beyond one volt, after the steep fall of the peak at 0.72 V.
    QTest::newRow("high tail, trigger 500") << 500 << 380 << 700 << 20 << 1.0 << 30000.0 << true;
    // Noisy sweeps: a few hundred counts a level, or short gates.
    QTest::newRow("0.1 s gates") << 50 << 340 << 840 << 20 << 0.1 << 30000.0 << false;
    QTest::newRow("low counts") << 150 << 240 << 740 << 20 << 0.1 << 3000.0 << false;
    QTest::newRow("low valley, 0.1 s gates") << 50 << 80 << 340 << 10 << 0.1 << 30000.0 << false;
}

// Over several seeds, the plateau found lies within one step of the model's
// valley and holds the model's flattest level, within a step.
void PlateauTest::foundOnSimulatedSweeps()
{
    QFETCH(int, trigger);
    QFETCH(int, start);
    QFETCH(int, stop);
    QFETCH(int, step);
    QFETCH(double, gate);
    QFETCH(double, rate);
    QFETCH(bool, resolved);

    const KnownPlateau known = knownPlateau(trigger, start, stop);
    int found = 0;
    for (quint64 seed = 1; seed <= 20; ++seed) {
        const QVector<LevelReading> levels = simulatedSweep(trigger, { start, stop + 1, step }, gate, rate, seed);
        const Plateau plateau = Plateau::find(SweepPoint::ofChannel(levels, 0), 0);
        const QString where = QStringLiteral("seed %1: found %2 to %3, model %4 to %5, flattest %6")
                                  .arg(seed)
                                  .arg(plateau.start)
                                  .arg(plateau.stop)
                                  .arg(known.low)
                                  .arg(known.high)
                                  .arg(known.flattest);
        QVERIFY2(plateau.isFound() || !resolved, qPrintable(where + QStringLiteral(": ") + plateau.reason()));
        if (!plateau.isFound())
            continue;
        ++found;
        QVERIFY2(plateau.start >= known.low - step && plateau.stop <= known.high + step, qPrintable(where));
        QVERIFY2(known.flattest >= plateau.start - step && known.flattest <= plateau.stop + step, qPrintable(where));
    }
    qInfo("%d of 20 sweeps had a plateau", found);
}

void PlateauTest::notInTheTail_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<int>("start");
    // The window's sweep from 0 to 1000 mV in 20 mV steps at 0.5 s at each of
    // the simulator's trigger levels: it reaches into the model's high-energy
    // part, whose few counts fall most slowly of all.
    for (const int trigger : { 50, 150, 300, 500 })
        QTest::addRow("trigger %d", trigger) << trigger << 0;
    // A sweep that starts on the peak at 0.72 V: its fall into the high-energy
    // part is more than tenfold, but it is no noise before a plateau.
    QTest::newRow("trigger 300, from the peak") << 300 << 340;
}

// The plateau lies in a valley below the last pulse height, never in the
// background beyond it: a trigger there would throw the signal away.
void PlateauTest::notInTheTail()
{
    QFETCH(int, trigger);
    QFETCH(int, start);
    const int step = 20;
    for (quint64 seed = 1; seed <= 20; ++seed) {
        const QVector<LevelReading> levels = simulatedSweep(trigger, { start, 1001, step }, 0.5, 30000, seed);
        const Plateau plateau = Plateau::find(SweepPoint::ofChannel(levels, 0), 0);
        const QString where =
            QStringLiteral("seed %1: found %2 to %3").arg(seed).arg(plateau.start).arg(plateau.stop);
        QVERIFY2(plateau.isFound(), qPrintable(where + QStringLiteral(": ") + plateau.reason()));
        if (start == 0) {
            QVERIFY2(trigger + plateau.stop <= lastPeakMv, qPrintable(where));
            QVERIFY2(holdsValley(trigger, plateau.start - step, plateau.stop + step), qPrintable(where));
        } else {
            // A sweep starting on the peak holds no valley: its plateau is
            // the peak's shoulder, which starts below the peak.
            QVERIFY2(trigger + plateau.start < lastPeakMv, qPrintable(where));
        }
    }
}

// A sweep with nothing but the high-energy part (trigger 500, reference 500
// to 1000 mV): its highest rate is the part's own, so all its levels take
// part. Their counts fall at one slow rate: no stretch is flatter, or, now
// and then with long gates, the whole sweep is one plateau; never a piece of it.
void PlateauTest::sweepWhollyInTheTail()
{
    for (const double gate : { 1.0, 10.0 }) {
        for (quint64 seed = 1; seed <= 20; ++seed) {
            const QVector<LevelReading> levels = simulatedSweep(500, { 500, 1001, 20 }, gate, 30000, seed);
            const Plateau plateau = Plateau::find(SweepPoint::ofChannel(levels, 0), 0);
            const QString where = QStringLiteral("%1 s, seed %2: %3").arg(gate).arg(seed).arg(plateau.summaryLine());
            if (plateau.isFound())
                QVERIFY2(plateau.start == 500 && plateau.stop == 1000, qPrintable(where));
            else
                QVERIFY2(plateau.outcome == Plateau::Outcome::NoFlatterStretch, qPrintable(where));
        }
    }
}

void PlateauTest::outcomes_data()
{
    QTest::addColumn<QVector<double>>("counts");
    QTest::addColumn<Plateau::Outcome>("outcome");

    QTest::newRow("no levels") << QVector<double> {} << Plateau::Outcome::TooFewPoints;
    QTest::newRow("two levels") << QVector<double> { 100, 90 } << Plateau::Outcome::TooFewPoints;
    QTest::newRow("every level failed") << QVector<double> { -1, -1, -1, -1 } << Plateau::Outcome::TooFewPoints;
    QTest::newRow("gaps between every level")
        << QVector<double> { 100, -1, 90, -1, 80, -1, 70 } << Plateau::Outcome::TooFewPoints;
    QTest::newRow("all zero") << QVector<double> { 0, 0, 0, 0, 0 } << Plateau::Outcome::NoCounts;
    QTest::newRow("all zero with gaps") << QVector<double> { 0, -1, 0, 0 } << Plateau::Outcome::NoCounts;
    QTest::newRow("zeros leave one slope")
        << QVector<double> { 100, 90, 0, 0, 0 } << Plateau::Outcome::TooFewPoints;
    QTest::newRow("exponential, many counts") << exponential(30, 1e6, 0.1) << Plateau::Outcome::NoFlatterStretch;
    QTest::newRow("exponential, few counts") << exponential(30, 3000, 0.1) << Plateau::Outcome::NoFlatterStretch;
    QTest::newRow("flat everywhere") << QVector<double>(20, 1000) << Plateau::Outcome::NoFlatterStretch;
    QTest::newRow("flat then falling")
        << QVector<double> { 1000, 1000, 1000, 1000, 500, 250, 125, 60 } << Plateau::Outcome::Found;
}

void PlateauTest::outcomes()
{
    QFETCH(QVector<double>, counts);
    QFETCH(Plateau::Outcome, outcome);

    const Plateau plateau = Plateau::find(points(0, 10, counts), 2);
    QCOMPARE(plateau.outcome, outcome);
    QCOMPARE(plateau.channel, 2);
    QCOMPARE(plateau.reason().isEmpty(), outcome == Plateau::Outcome::Found);
}

// No slope is taken across a failed level: a flat stretch broken by one is
// two stretches, and the wider is the plateau.
void PlateauTest::plateauWithGaps()
{
    const QVector<double> counts { 4000, 2000, 1000, 1000, 1000, -1, 1000, 1000, 1000, 1000, 1000, 500, 250 };
    const Plateau plateau = Plateau::find(points(100, 10, counts), 0);
    QVERIFY(plateau.isFound());
    QCOMPARE(plateau.start, 160);
    QCOMPARE(plateau.stop, 200);
    QCOMPARE(plateau.centre(), 180.0);
    QCOMPARE(plateau.pointCount, 5);
    QCOMPARE(plateau.slope, 0.0);

    // The same sweep with the simulator's noise and a failed level in every
    // fifth place still finds the model's valley.
    QVector<LevelReading> levels = simulatedSweep(50, { 300, 801, 20 }, 0.2, 30000, 7);
    for (int i = 2; i < levels.size(); i += 5)
        levels[i].reading = CountsReading::failed(QStringLiteral("no reply"), 0.2);
    const Plateau noisy = Plateau::find(SweepPoint::ofChannel(levels, 0), 0);
    const KnownPlateau known = knownPlateau(50, 300, 800);
    QVERIFY(noisy.isFound());
    QVERIFY(noisy.start >= known.low - 20 && noisy.stop <= known.high + 20);
}

void PlateauTest::plateauBeyondTheNoise_data()
{
    QTest::addColumn<double>("noise");
    // The counts at the lowest level, where the noise is counted too, against
    // a plateau of about 1000 counts a level.
    for (const double noise : { 2000.0, 12000.0, 50000.0, 1e6 })
        QTest::addRow("noise %g", noise) << noise;
}

// A threshold scan from 0 mV: the noise counted at the lowest levels, then the
// signal's plateau, then its fall. However loud the noise, the six flat
// levels are the plateau.
void PlateauTest::plateauBeyondTheNoise()
{
    QFETCH(double, noise);
    const Plateau plateau =
        Plateau::find(points(0, 20, { noise, noise / 10, 1010, 1000, 995, 990, 985, 980, 500, 100, 10 }), 0);
    QVERIFY2(plateau.isFound(), qPrintable(plateau.summaryLine()));
    QCOMPARE(plateau.start, 40);
    QCOMPARE(plateau.stop, 140);
}

// A sweep whose counts do not change at all: a plateau over all of it, or, if
// none, a reason that does not say the counts fall.
void PlateauTest::flatSweepIsNotSaidToFall()
{
    const Plateau plateau = Plateau::find(points(0, 20, { 1000, 1000, 1000, 1000, 1000, 1000 }), 0);
    QVERIFY2(plateau.isFound() || !plateau.reason().contains(QLatin1String("fall")),
             qPrintable(plateau.summaryLine()));
}

void PlateauTest::suggestedTrigger_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("suggested");

    QTest::newRow("whole centre") << 50 << 120 << 300 << 260;
    QTest::newRow("half rounded away") << 50 << 120 << 305 << 263;
    QTest::newRow("held at the top") << 1100 << 200 << 400 << Limits::maximumLevelMv;
    QTest::newRow("at the top") << 900 << 200 << 400 << 1200;
}

void PlateauTest::suggestedTrigger()
{
    QFETCH(int, trigger);
    QFETCH(int, start);
    QFETCH(int, stop);
    QFETCH(int, suggested);

    Plateau plateau;
    plateau.outcome = Plateau::Outcome::Found;
    plateau.trigger = trigger;
    plateau.triggerKnown = true;
    plateau.start = start;
    plateau.stop = stop;
    QCOMPARE(plateau.suggestedTrigger(), suggested);
}

// The gate is the one each reading states; a zero count has the error of one.
void PlateauTest::errorsOfPoints()
{
    CountsReading reading;
    reading.valid = true;
    reading.timeConstant = 0.25;
    reading.counts = { 400, 0, 1, 7 };
    reading.reported = { true, true, true, false };
    const QVector<SweepPoint> first = SweepPoint::ofChannel({ { 10, reading } }, 0);
    QCOMPARE(first[0].rate(), 1600.0);
    QCOMPARE(first[0].rateError(), 80.0);
    const SweepPoint zero = SweepPoint::ofChannel({ { 10, reading } }, 1)[0];
    QVERIFY(zero.measured);
    QCOMPARE(zero.rate(), 0.0);
    QCOMPARE(zero.rateError(), 4.0);
    QCOMPARE(SweepPoint::ofChannel({ { 10, reading } }, 2)[0].rateError(), 4.0);
    QVERIFY(!SweepPoint::ofChannel({ { 10, reading } }, 3)[0].measured);
    QVERIFY(!SweepPoint::ofChannel({ { 10, CountsReading::failed(QStringLiteral("x"), 0.1) } }, 0)[0].measured);
}

void PlateauTest::pulseHeights()
{
    const QVector<PulseHeightPoint> derivative =
        PulseHeightPoint::ofPoints(points(0, 10, { 400, 300, -1, 100, 100, 0, -1, 25 }));
    // Between 0 and 10, 30 and 40, 40 and 50; none across the failed levels.
    QCOMPARE(derivative.size(), 3);
    QCOMPARE(derivative[0].level, 5.0);
    QCOMPARE(derivative[0].value, 10.0);
    QCOMPARE(derivative[0].error, std::sqrt(700.0) / 10);
    QVERIFY(!derivative[0].followsGap);
    QCOMPARE(derivative[1].level, 35.0);
    QCOMPARE(derivative[1].value, 0.0);
    QVERIFY(derivative[1].followsGap);
    QCOMPARE(derivative[2].level, 45.0);
    QCOMPARE(derivative[2].value, 10.0);
    QCOMPARE(derivative[2].error, std::sqrt(101.0) / 10);
    QVERIFY(!derivative[2].followsGap);
    QVERIFY(PulseHeightPoint::ofPoints(points(0, 10, { -1, 5, -1 })).isEmpty());
}

// The model's pulses gather at 0.72 V: the pulse-height view of a sweep over
// it peaks within a step of 720 mV less the trigger.
void PlateauTest::pulseHeightPeaksAtTheModelsPeak()
{
    const QVector<LevelReading> levels = simulatedSweep(100, { 500, 801, 10 }, 1, 30000, 3);
    const QVector<PulseHeightPoint> derivative = PulseHeightPoint::ofPoints(SweepPoint::ofChannel(levels, 0));
    const auto peak = std::max_element(derivative.cbegin(), derivative.cend(),
                                       [](const PulseHeightPoint &a, const PulseHeightPoint &b) {
                                           return a.value < b.value;
                                       });
    QVERIFY2(std::abs(peak->level - 620) <= 20, qPrintable(QString::number(peak->level)));
}

void PlateauTest::summaryAndJson()
{
    const QVector<double> flatThenFalling { 1000, 1000, 1000, 1000, 500, 250, 125, 60 };
    QVector<LevelReading> levels;
    for (int i = 0; i < flatThenFalling.size(); ++i) {
        CountsReading reading;
        reading.valid = true;
        reading.timeConstant = 1;
        reading.counts = { flatThenFalling[i], 0, flatThenFalling[i], flatThenFalling[i] };
        reading.reported = { true, true, true, true };
        levels.append({ 100 + 20 * i, reading });
    }
    const QVector<Plateau> plateaus = Plateau::ofSweep(levels, { 50, 150, 300, 500 }, { true, true, true, false });
    QCOMPARE(plateaus.size(), Channels::count);
    QCOMPARE(plateaus[0].summaryLine(),
             QStringLiteral("Channel0: plateau 100 to 160 mV, centre 130 mV; suggested trigger 180 mV"));
    QCOMPARE(plateaus[1].summaryLine(), QStringLiteral("Channel1: no plateau: no counts at any level"));
    QCOMPARE(plateaus[3].summaryLine(), QStringLiteral("Channel3: plateau 100 to 160 mV, centre 130 mV; "
                                                       "trigger level not known, so no trigger suggested"));

    const QJsonObject json = Plateau::sweepJson(plateaus);
    QCOMPARE(json.keys(), QStringList({ "Channel0", "Channel1", "Channel2", "Channel3" }));
    const QJsonObject first = json.value(QStringLiteral("Channel0")).toObject();
    QCOMPARE(first.value(QStringLiteral("found")).toBool(), true);
    QCOMPARE(first.value(QStringLiteral("start")).toInt(), 100);
    QCOMPARE(first.value(QStringLiteral("stop")).toInt(), 160);
    QCOMPARE(first.value(QStringLiteral("centre")).toDouble(), 130.0);
    QCOMPARE(first.value(QStringLiteral("suggestedTrigger")).toInt(), 180);
    QCOMPARE(first.value(QStringLiteral("trigger")).toInt(), 50);
    QVERIFY(!json.value(QStringLiteral("Channel3")).toObject().contains(QStringLiteral("suggestedTrigger")));
    const QJsonObject none = json.value(QStringLiteral("Channel1")).toObject();
    QCOMPARE(none.value(QStringLiteral("found")).toBool(), false);
    QCOMPARE(none.value(QStringLiteral("reason")).toString(), QStringLiteral("no counts at any level"));
}

QTEST_GUILESS_MAIN(PlateauTest)
#include "tst_plateau.moc"
