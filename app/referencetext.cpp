/*
 * Builds the window's texts about the reference level from the level the counter last knew and
 * whether this window wrote one, and from the level a run began at.
 */
#include "referencetext.h"
#include "counter.h"
#include "measurementrun.h"

#include <QCoreApplication>
#include <QLabel>

namespace ReferenceText {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ReferenceText", text);
}

QString ofLevel(std::optional<int> millivolts, bool written)
{
    if (millivolts)
        return tr("Reference: %1 mV").arg(*millivolts);
    return written ? tr("Reference: not known") : tr("Reference: not set by this window");
}

} // namespace

QString lastSet(const Counter &counter)
{
    return ofLevel(counter.knownReference(), counter.isReferenceWritten());
}

QString ofRun(const MeasurementRun &run, const Counter &counter)
{
    const std::optional<int> reference = run.referenceAtStart();
    // An empty optional is not equal to 0, so a run whose start level is unknown still reaches
    // ofLevel and reads "Reference: not known".
    if (reference == 0 || !counter.isReferenceWritten())
        return QString();
    return ofLevel(reference, true);
}

void showOfRun(QLabel *label, const MeasurementRun &run, const Counter &counter)
{
    const QString text = ofRun(run, counter);
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace ReferenceText
