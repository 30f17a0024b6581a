#ifndef UNITSNAPSHOT_H
#define UNITSNAPSHOT_H

#include "channels.h"
#include "wire.h"

#include <QString>

#include <array>
#include <vector>

// The counts per second of one reading and when it was taken, in seconds
// since the epoch. A reading that failed has no value, only its failure; a
// channel the unit sent no count for has none either (reported false).
struct RatesValue
{
    bool held = false;
    bool valid = false;
    QString failure;
    std::array<double, Channels::count> rates {};
    std::array<bool, Channels::count> reported {};
    double time = 0;
};

// What one device knows of its control unit at a moment: the copy a Tango
// request answers from, so that no request ever waits for the unit.
struct UnitSnapshot
{
    enum class State { Init, On, Running, Fault };
    enum class Run { None, Counts, Sweep, Histogram };

    State state = State::Init;
    QString status;
    Run run = Run::None;

    // The counter's parameters as the unit last stated them, or as last
    // written to it; a value not known has none. time: when it was learnt.
    bool timeConstantKnown = false;
    double timeConstant = 0;
    double parametersTime = 0;
    std::array<int, Channels::count> triggerLevels {};
    std::array<bool, Channels::count> triggerLevelsKnown {};
    bool referenceKnown = false;
    int reference = 0;
    double referenceTime = 0;

    // The last reading of a counts run.
    RatesValue counts;
    // The gate the unit stated in its last reading of any run.
    bool gateKnown = false;
    double gate = 0;
    double gateTime = 0;

    // The levels of the last sweep measured so far and their rates, four a
    // level; a level whose reading failed is not among them.
    bool sweepHeld = false;
    std::vector<int> sweepLevels;
    std::vector<double> sweepRates;
    double sweepTime = 0;

    // The histogram's bars after its last reading.
    bool binsHeld = false;
    std::array<double, Channels::count> bins {};
    double binsTime = 0;
};

#endif // UNITSNAPSHOT_H
