#ifndef COUNTERRESTART_H
#define COUNTERRESTART_H

#include "counterparameters.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>

// A run's counter started again after the connection to its unit was made
// anew: the time constant it was started at, the parameters the unit then
// stated, and how its trigger levels compare with those known before.
struct CounterRestart
{
    QString address;
    double timeConstant = 0;
    // "PARAMS?" read after the START; not valid, with its failure, when it
    // could not be read.
    CounterParameters parameters;
    // "Ref0 50 mV (was 250 mV)": the levels known before that the unit now
    // states otherwise.
    QStringList changedLevels;
    // "Ref2": the levels that cannot be compared, not known before or not
    // stated now.
    QStringList unknownLevels;

    static CounterRestart compare(const QString &address, double timeConstant, const CounterParameters &parameters,
                                  const std::array<int, Channels::count> &knownLevels,
                                  const std::array<bool, Channels::count> &levelsKnown);

    bool levelsChanged() const { return !changedLevels.isEmpty(); }
    // "connection to the control unit at X made anew: the counter was started
    // again at 0.1 s; ..." with what is known of the trigger levels.
    QString text() const;
};

Q_DECLARE_METATYPE(CounterRestart)

#endif // COUNTERRESTART_H
