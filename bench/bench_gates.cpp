// Whether counts at 0.01 s read every gate once, on an idle machine and on a
// busy one.
//
// Runs the counts measurement of the library (the window's and the tool's
// alike) at a time constant of 0.01 s (a poll every 12 ms) against a control
// unit on loopback, twice in one run: first with the machine as it is, then
// with a busy loop on every core, started here. For each it prints:
//  - the share of readings that are a gate read twice: a reading whose counts
//    equal, in every channel, those of the reading before it (the unit
//    answered the same gate again); target 0;
//  - the polls per second against the nominal 1 / 0.012 s; target at least
//    0.99 on the idle machine (the busy machine's figure is for comparison).
//
// The unit is the simulator (its counts are Poisson draws of some hundred
// pulses a gate: two gates of equal counts in all four channels do not
// happen), or with --gate-clock an in-process unit whose counts number its
// gates.
//
// Usage: bench_gates [--seconds S] [--gate-clock] [--simulator PATH]
// Run it in a network namespace of its own:
//   tests/netns-run.sh build-test/bench/bench_gates

#include "benchstats.h"
#include "benchunit.h"
#include "controlunitlink.h"
#include "counter.h"
#include "countsrun.h"
#include "gateclockunit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double timeConstant = 0.01;
constexpr double nominalPollsPerSecond = 1 / (timeConstant * 1.2);
constexpr double targetPollRatio = 0.99;

// A busy loop on every core for as long as it lives.
class BusyCores
{
public:
    BusyCores()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned core = 0; core < cores; ++core) {
            m_threads.emplace_back([this] {
                volatile unsigned long spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spins = spins + 1;
            });
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }
    int count() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

struct Tally
{
    int polls = 0;
    int readings = 0;
    int failed = 0;
    int twice = 0;
    double seconds = 0;
};

bool isSameGate(const CountsReading &reading, const CountsReading &before)
{
    return reading.valid && before.valid && reading.counts == before.counts && reading.reported == before.reported;
}

// Counts at 0.01 s for the given time; every poll is a reading taken, failed
// or read again.
Tally runCounts(Counter &counter, int seconds)
{
    Tally tally;
    CountsRun run(&counter);
    CountsReading before;
    QObject::connect(&run, &CountsRun::readingTaken, [&](double, const CountsReading &reading) {
        ++tally.polls;
        ++tally.readings;
        if (!reading.valid)
            ++tally.failed;
        else if (isSameGate(reading, before))
            ++tally.twice;
        before = reading;
    });
    QObject::connect(&run, &MeasurementRun::readAgain, [&] { ++tally.polls; });
    if (run.start(timeConstant) != MeasurementRun::Start::Started) {
        std::fprintf(stderr, "the counter was not started: %s\n", qPrintable(run.startFailure()));
        return tally;
    }
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(seconds * 1000, &run, [&run] { run.stop(); QCoreApplication::exit(0); });
    QCoreApplication::exec();
    tally.seconds = clock.elapsed() / 1000.0;
    return tally;
}

void print(const char *what, const Tally &tally, bool pollTarget)
{
    const double pollsPerSecond = tally.seconds > 0 ? tally.polls / tally.seconds : 0;
    const double ratio = pollsPerSecond / nominalPollsPerSecond;
    const double share = tally.readings > 0 ? double(tally.twice) / tally.readings : 0;
    std::printf("%s\n", what);
    std::printf("  gate read twice:    %d of %d readings (%.3f%%) (target 0: %s); %d failed\n", tally.twice,
                tally.readings, share * 100, verdict(tally.twice == 0), tally.failed);
    if (pollTarget)
        std::printf("  polls per second:   %.2f over %.1f s (nominal %.2f), ratio %.3f (target >= %.2f: %s)\n",
                    pollsPerSecond, tally.seconds, nominalPollsPerSecond, ratio, targetPollRatio,
                    verdict(ratio >= targetPollRatio));
    else
        std::printf("  polls per second:   %.2f over %.1f s (nominal %.2f), ratio %.3f\n", pollsPerSecond,
                    tally.seconds, nominalPollsPerSecond, ratio);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Gates read twice and polls per second of counts at 0.01 s, "
                                                    "on an idle and on a busy machine."));
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Run time of each of the two runs."),
                                     QStringLiteral("seconds"), QStringLiteral("20"));
    QCommandLineOption gateClockOption(QStringLiteral("gate-clock"),
                                       QStringLiteral("Use an in-process unit whose counts number its gates."));
    BenchUnit::addOptions(parser, BenchUnit::SimulatorOnly);
    parser.addOptions({ secondsOption, gateClockOption });
    parser.process(app);
    const int seconds = std::max(1, parser.value(secondsOption).toInt());

    BenchUnit unit;
    std::unique_ptr<GateClockUnit> gateClock;
    QString unitName;
    if (parser.isSet(gateClockOption)) {
        gateClock.reset(new GateClockUnit);
        if (!gateClock->fake().isListening()) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", Wire::commandPort);
            return 1;
        }
        unitName = QStringLiteral("in-process unit whose counts number its gates");
    } else {
        if (!unit.startSimulator(parser))
            return 1;
        unitName = unit.name();
    }

    ControlUnitLink link;
    link.setAddress(QHostAddress(QHostAddress::LocalHost));
    if (!link.initialize()) {
        std::fprintf(stderr, "cannot reach the control unit\n");
        return 1;
    }
    Counter counter(&link);

    std::printf("control unit:         %s\n", qPrintable(unitName));
    std::printf("time constant:        %.2f s, timer interval %d ms, %d s a run\n", timeConstant,
                int(timeConstant * 1200), seconds);
    const Tally idle = runCounts(counter, seconds);
    print("idle machine:", idle, true);
    Tally busy;
    int cores = 0;
    {
        BusyCores load;
        cores = load.count();
        busy = runCounts(counter, seconds);
    }
    print(qPrintable(QStringLiteral("busy machine (a busy loop on each of %1 cores):").arg(cores)), busy, false);
    return 0;
}
