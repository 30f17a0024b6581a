#ifndef REFERENCETEXT_H
#define REFERENCETEXT_H

#include <QString>

class Counter;
class MeasurementRun;
class QLabel;

// What the window says of the reference level (DAC 15), which a channel's
// trigger level is counted above: the level it last set, on the General and
// Sweep pages, and the one a counts or histogram run measures at.
namespace ReferenceText {

// "Reference: 990 mV", "Reference: not set by this window", or "Reference:
// not known" once a level written may or may not have been taken.
QString lastSet(const Counter &counter);
// The run's reference as it began, said when it may be other than 0; empty
// when it was 0 or never set by this window.
QString ofRun(const MeasurementRun &run, const Counter &counter);
// Shows ofRun() in label beside the run's Start; hides it when empty.
void showOfRun(QLabel *label, const MeasurementRun &run, const Counter &counter);

} // namespace ReferenceText

#endif // REFERENCETEXT_H
