#ifndef CONTROLUNITDISCOVERY_H
#define CONTROLUNITDISCOVERY_H

#include "discoveryrequest.h"
#include "wire.h"

#include <QStringList>

// Finds the control units on the local IPv4 networks: a "SERVER_REQUEST"
// datagram goes to the broadcast address of every interface that can broadcast
// (port + 1), and every unit that hears it connects back (port + 2) and says
// something. One run takes a window of half a second (unless set otherwise),
// turning the event loop.
// Answers are read as they arrive, each connection with its own bound, so a
// host that connects and stays silent holds up no other. Nothing is left for
// the event loop to delete, so a program that never runs one can call it too.
class ControlUnitDiscovery
{
public:
    explicit ControlUnitDiscovery(quint16 controlUnitPort = Wire::commandPort);

    // The answer window, half a second unless set otherwise (the Python module's timeout).
    static constexpr int defaultAnswerWindowMs = 500;
    void setAnswerWindowMs(int windowMs) { m_answerWindowMs = windowMs; }

    // The dotted addresses of the units whose answer arrived within the
    // window, in the order the answers arrived; this machine is named
    // "127.0.0.1". Empty at once when the answer port cannot be opened.
    QStringList run();
    // The same, for a request sent before: the window is counted from its
    // sending, and the answers that came meanwhile are in it.
    QStringList run(DiscoveryRequest request);
    // Why the last run could not listen for answers (another program holds
    // the answer port); empty when it could.
    QString failure() const { return m_failure; }
    // Why the last run found no unit, in plain words for the operator (see
    // DiscoveryRequest::obstacle); empty when it looked, or found one.
    QString obstacle() const { return m_obstacle; }

private:
    quint16 m_controlUnitPort;
    int m_answerWindowMs = defaultAnswerWindowMs;
    QString m_failure;
    QString m_obstacle;
};

#endif // CONTROLUNITDISCOVERY_H
