#ifndef RUNSTATUS_H
#define RUNSTATUS_H

#include "measurementrun.h"

#include <QCoreApplication>

class CounterRestart;
class CountsReading;
class GeneralPage;
class QLabel;
class QWidget;

// What the three measurement pages share while one of them runs: the page
// list, locked so that only one run goes at a time; the time constant of the
// General page, sent with a Start and shown back from the readings; and what
// the status line says of a run, from its Start to its first reading and its
// Stop.
class RunStatus
{
    Q_DECLARE_TR_FUNCTIONS(RunStatus)

public:
    RunStatus(GeneralPage *general, QLabel *status, QWidget *pageList);

    void setPagesEnabled(bool enabled);
    double timeConstant() const;
    // The box shows the time constant the unit states; a reading that states
    // none, or failed, leaves it as it is.
    void showTimeConstant(const CountsReading &reading);
    void showText(const QString &text);
    QString text() const;

    // Lets the disabled controls be painted before the blocking work of a
    // Start. Clicks wait for their turn, so that they keep the order the
    // operator gave them; a Stop that still runs meanwhile (one already
    // queued) comes after this Start and wins: false, and the Start must not
    // go on.
    bool paintBeforeStart();
    // A Start that did not start its run says why: the unit cannot be
    // reached, or it did not take the START, and then it counts as it did
    // before, so nothing it reads would belong to the new run. The caller then
    // runs its Stop.
    bool isStarted(const MeasurementRun &run, MeasurementRun::Start start);
    // Until the first reading, the status line must not show the last run's
    // figures.
    void showStarted(int intervalMs);
    // A reading that came before a whole gate of it had passed is read again
    // at the unit's pace: what was said of the pace no longer holds.
    void showReadingAgain(const MeasurementRun &run, const QString &why);
    // A run's Stop; one before the first reading leaves no promise of one in
    // the status line.
    void stopped();
    void showReading(const CountsReading &reading);
    // A reading the page shows in a way of its own.
    void takeValidReading();
    // The unit may have been restarted: the General page shows what it now
    // states, and the status line what changed, after the failure that made
    // the connection anew if one is shown.
    void showCounterRestart(const CounterRestart &restart);

private:
    void showFirstReadingIn(int intervalMs);

    GeneralPage *m_general;
    QLabel *m_status;
    QWidget *m_pageList;
    // Counts every Stop, so that a Start can tell whether one ran meanwhile.
    quint64 m_stopCount = 0;
    // The status line promises the first reading of a run; a Stop takes the
    // promise back.
    bool m_awaitingFirstReading = false;
    // From a Start to the first reading of its run that did not fail: until
    // then a reading read again says when the first can come.
    bool m_awaitingValidReading = false;
};

#endif // RUNSTATUS_H
