#ifndef UNIT_H
#define UNIT_H

#include "counter.h"
#include "eventthread.h"
#include "rundriver.h"

#include <QHostAddress>
#include <QStringList>

#include <memory>

class ControlUnitLink;
class RunFeed;

// One control unit as the module reaches it: the library's link and counter,
// living in a thread of their own (see EventThread), and at most one run at
// a time. Every call waits for its work in that thread; none touches Python.
class Unit
{
public:
    // A link to address, not yet connected.
    explicit Unit(const QHostAddress &address);
    // Stops a run that still goes on, and ends the thread.
    ~Unit();

    QString addressText() const { return m_address.toString(); }
    // Connects, as the tool does before its command; empty when it could,
    // else why not.
    QString connect();

    // "PARAMS?"; linkUp tells whether the link stayed up, when it failed.
    CounterParameters readParameters(bool *linkUp);
    // Writes a trigger level, or the reference, as the tool's set-level and
    // set-reference do; why not, empty when it was set.
    QString setLevel(int channel, int millivolts, bool *linkUp);
    QString setReference(int millivolts, bool *linkUp);

    // Starts a run whose events go to feed; the one before, if any, must have ended.
    void startRun(const RunRequest &request, const std::shared_ptr<RunFeed> &feed);
    // Stops the run after the exchange under way (its Ended event follows).
    void stopRun();

private:
    QHostAddress m_address;
    std::unique_ptr<EventThread> m_thread;
    // Made, used and deleted in m_thread only.
    ControlUnitLink *m_link = nullptr;
    Counter *m_counter = nullptr;
    RunDriver *m_driver = nullptr;
};

#endif // UNIT_H
