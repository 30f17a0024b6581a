#ifndef UNITWORKER_H
#define UNITWORKER_H

#include "sweepplan.h"
#include "unitsnapshot.h"

#include <QString>

#include <memory>
#include <vector>

// Told on the unit's own thread what a front end must pass on at once: the
// readings as they come (the snapshot holds only the last), and the thread's
// start and end, for a front end whose calls need to know the thread.
class UnitListener
{
public:
    virtual ~UnitListener() = default;
    virtual void threadStarted() {}
    virtual void threadEnding() {}
    // A reading of a counts run, failed ones too, in the order taken.
    virtual void countsTaken(const RatesValue &) {}
    // A sweep level was measured, or the histogram took a reading: the
    // snapshot as it now stands.
    virtual void sweepChanged(const UnitSnapshot &) {}
    virtual void histogramChanged(const UnitSnapshot &) {}
};

class UnitSession;
class UnitThread;

// One control unit, worked on a thread of its own: its link, its counter and
// the library's three runs, driven by that thread's event loop exactly as the
// window and the tool drive them. Every call returns at once: the work is
// queued to the unit's thread, and what came of it shows in the snapshot
// (state, status text, values), so that a slow or dead unit never holds up
// the caller. Calls may come from any thread.
class UnitWorker
{
public:
    // addressText: the unit's address in dotted decimal; a text that is no
    // address leaves the unit at Fault, saying so, and nothing is sent.
    // probeIntervalMs: while no run is on, the parameters are read this
    // often, so that a unit that went away or came back is told.
    UnitWorker(const QString &addressText, UnitListener *listener, int probeIntervalMs = 2000);
    // Ends the thread after the exchange under way.
    ~UnitWorker();

    UnitSnapshot snapshot() const;

    // A run started while another is on ends that one first.
    void startCounts(double timeConstant);
    void startHistogram(double timeConstant);
    void startSweep(const SweepPlan &plan, double timeConstant);
    void stop();
    // "PARAMS?", as the window's Update; refused while a run is on.
    void readParameters();
    // "DAC k,volts" for channel 0 to levels.size() - 1, in that order, each as
    // the window writes a trigger level; refused while a run is on.
    void writeTriggerLevels(const std::vector<int> &millivolts);
    // "DAC 15,volts" as the sweep sets it; refused while a run is on.
    void writeReference(int millivolts);
    // "START tc": the counter counts over gates of timeConstant from then
    // on; refused while a run is on.
    void writeTimeConstant(double timeConstant);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<UnitThread> m_thread;
};

#endif // UNITWORKER_H
