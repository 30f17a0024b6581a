/*
 * Draws a sweep's levels as one curve per channel, as counts per second or as pulse heights
 * derived from them, with error bars and plateau marks. The levels, the plateaus and the view are
 * kept as state, so that setView can refill the curves and place the marks again without new data.
 * Each channel owns a QCPErrorBars on its graph and a list of mark items; channelShownChanged
 * keeps both visible only with their channel. Plateau marks exist only in the counts view.
 */
#include "sweepplot.h"
#include "plotdecoration.h"
#include "pointreadout.h"
#include "pulseheight.h"
#include "tabletext.h"

#include <qcustomplot.h>

#include <algorithm>
#include <limits>

namespace {

// A quiet NaN as value leaves a gap in the QCustomPlot curve.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

QString countsTitle()
{
    return SweepPlot::tr("Counts per second");
}

QString pulseHeightsTitle()
{
    return SweepPlot::tr("Counts per second per mV (pulse heights)");
}

} // namespace

SweepPlot::SweepPlot(QCustomPlot *plot)
    : ChannelPlot(plot, tr("Reference, mV"), Qt::AlignRight, tr("%1 mV"), 0),
      m_marks(Channels::count)
{
    plot->yAxis->grid()->setSubGridVisible(true);
    setAxesForView();
    autoView() = AutoView(plot);
    for (int channel = 0; channel < Channels::count; ++channel) {
        // One error-bar set per channel, tied to that channel's graph, so its errors pair with the
        // graph's points by index; hidden until error bars are switched on.
        auto *bars = new QCPErrorBars(plot->xAxis, plot->yAxis);
        bars->setDataPlottable(plot->graph(channel));
        bars->setPen(QPen(ChannelPlot::channelColor(channel)));
        bars->setWhiskerWidth(4);
        bars->removeFromLegend();
        bars->setVisible(false);
        m_errorBars.append(bars);
    }
    // The channel is found by comparing graph pointers; any other plottable gets an empty
    // description.
    readout()->setDescribe([this](const QCPAbstractPlottable *graph, double key, double value) {
        for (int channel = 0; channel < Channels::count; ++channel) {
            if (this->plot()->graph(channel) == graph)
                return describePoint(channel, key, value);
        }
        return QString();
    });
}

void SweepPlot::showPlannedLevels(const SweepPlan &plan)
{
    const int first = plan.start;
    // The last planned level: start 100, step -20 and 5 levels give 20, so the empty range is 20
    // to 100; a single level of 100 gives 90 to 110, so that the range is never of zero width.
    const int last = plan.start + (plan.levelCount() - 1) * plan.step;
    autoView().setEmptyKeyRange(first == last ? QCPRange(first - 10, first + 10)
                                              : QCPRange(std::min(first, last), std::max(first, last)));
}

void SweepPlot::showLevels(const QVector<LevelReading> &levels)
{
    m_levels = levels;
    fillCurves();
}

void SweepPlot::setView(View view)
{
    m_view = view;
    setAxesForView();
    fillCurves();
    // Marks are placed again because they exist only in the counts view.
    placePlateauMarks();
    drawAtOnce();
}

void SweepPlot::setErrorBarsShown(bool shown)
{
    m_errorBarsShown = shown;
    // Each channel's bars take the new flag together with its own shown state.
    for (int channel = 0; channel < Channels::count; ++channel)
        channelShownChanged(channel);
    drawAtOnce();
}

void SweepPlot::setAxesForView()
{
    const bool counts = m_view == View::Counts;
    // The counts view asks for a log scale, the pulse-height view does not.
    PlotDecoration::setLogScale(plot()->yAxis, counts);
    // The frame's right axis follows the left one, with the same ticks.
    plot()->yAxis2->setScaleType(plot()->yAxis->scaleType());
    plot()->yAxis2->setTicker(plot()->yAxis->ticker());
    PlotDecoration::setAxisTitles(plot(), tr("Reference, mV"), counts ? countsTitle() : pulseHeightsTitle());
}

// A level without a reading for a channel, and a derivative across one, is
// a point that is not a number: the curve breaks there.
void SweepPlot::fillCurves()
{
    for (int channel = 0; channel < Channels::count; ++channel) {
        QVector<double> keys, values, errors;
        const QVector<SweepPoint> points = SweepPoint::ofChannel(m_levels, channel);
        if (m_view == View::Counts) {
            for (const SweepPoint &point : points) {
                keys << point.level;
                values << (point.measured ? point.rate() : notANumber);
                // An unmeasured level gets a NaN error as well, so that no bar is drawn for it.
                errors << (point.measured ? point.rateError() : notANumber);
            }
        } else {
            for (const PulseHeightPoint &point : PulseHeightPoint::ofPoints(points)) {
                // A pulse height after a gap gets a NaN point half a mV before it: at 120 mV, a
                // break at 119.5 then the value at 120.
                if (point.followsGap) {
                    keys << point.level - 0.5;
                    values << notANumber;
                    errors << notANumber;
                }
                keys << point.level;
                values << point.value;
                errors << point.error;
            }
        }
        // The third argument tells QCustomPlot that the keys are already sorted.
        plot()->graph(channel)->setData(keys, values, true);
        // The errors match the graph's points by index, so they must keep the order and count of
        // keys.
        m_errorBars[channel]->setData(errors);
    }
}

void SweepPlot::showPlateaus(const QVector<Plateau> &plateaus)
{
    m_plateaus = plateaus;
    placePlateauMarks();
}

void SweepPlot::clearPlateauMarks()
{
    for (QVector<QCPAbstractItem *> &marks : m_marks) {
        // Removing an item from the plot also frees it, so the lists are cleared to keep
        // channelShownChanged off freed items.
        for (QCPAbstractItem *item : marks)
            plot()->removeItem(item);
        marks.clear();
    }
}

// The span covers the plot's height, faintly; the bar above the curves holds
// the channel's name, the plateau's centre and the trigger it suggests.
void SweepPlot::placePlateauMarks()
{
    clearPlateauMarks();
    // In the pulse-height view the marks stay cleared.
    if (m_view != View::Counts)
        return;
    for (const Plateau &plateau : m_plateaus) {
        if (!plateau.isFound())
            continue;
        const int channel = plateau.channel;
        const QColor color = channelColor(channel);
        QColor faint = color;
        // Alpha 28 for the span and 70 for the bar: the span lies over the curves and must stay
        // faint.
        faint.setAlpha(28);
        auto *span = new QCPItemRect(plot());
        span->setPen(Qt::NoPen);
        span->setBrush(faint);
        auto *bar = new QCPItemRect(plot());
        QColor light = color;
        light.setAlpha(70);
        bar->setPen(QPen(color));
        bar->setBrush(light);
        for (QCPItemPosition *corner : { span->topLeft, span->bottomRight }) {
            // x in mV, y as a fraction of the axis rect: 0 its top, 1 its bottom, so the span
            // takes the whole height.
            corner->setTypeX(QCPItemPosition::ptPlotCoords);
            corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        span->topLeft->setCoords(plateau.start, 0);
        span->bottomRight->setCoords(plateau.stop, 1);
        span->setClipToAxisRect(true);
        auto *label = new QCPItemText(plot());
        // Rows of the label's height from the plot's top, whatever its size.
        const int rowHeight = QFontMetrics(label->font()).height() + 2;
        // Each channel gets its own row: channel 2 with rows of 16 pixels has its bar from 33 to
        // 47 pixels below the top.
        const int top = channel * rowHeight;
        for (QCPItemPosition *corner : { bar->topLeft, bar->bottomRight }) {
            corner->setTypeX(QCPItemPosition::ptPlotCoords);
            corner->setTypeY(QCPItemPosition::ptAbsolute);
            // y in pixels measured from the span's top-left corner, which is the axis rect's top.
            corner->setParentAnchorY(span->topLeft);
        }
        bar->topLeft->setCoords(plateau.start, top + 1);
        bar->bottomRight->setCoords(plateau.stop, top + rowHeight - 1);
        bar->setClipToAxisRect(true);
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        label->position->setTypeY(QCPItemPosition::ptAbsolute);
        label->position->setParentAnchorY(span->topLeft);
        label->position->setCoords(plateau.start, top + rowHeight / 2.0);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setPadding(QMargins(3, 0, 3, 0));
        label->setText(plateauMarkText(channel));
        label->setColor(color.darker(170));
        // Legible over the curves it may lie on.
        label->setBrush(QColor(255, 255, 255, 200));
        label->setClipToAxisRect(true);
        // Kept per channel so that clearing and visibility reach them.
        m_marks[channel] = { span, bar, label };
        // New marks take the channel's present visibility.
        channelShownChanged(channel);
    }
}

QString SweepPlot::plateauMarkText(int channel) const
{
    for (const Plateau &plateau : m_plateaus) {
        // Only the channel's first found plateau is described, and nothing in the pulse-height
        // view.
        if (plateau.channel != channel || !plateau.isFound() || m_view != View::Counts)
            continue;
        QString text = tr("Ch %1: centre %2 mV").arg(channel).arg(plateau.centre());
        if (plateau.hasSuggestion())
            text += tr(", trigger %1 mV").arg(plateau.suggestedTrigger());
        return text;
    }
    return QString();
}

QString SweepPlot::describePoint(int channel, double level, double value) const
{
    const QString unit = m_view == View::Counts ? tr("counts/s") : tr("counts/s per mV");
    QString text = tr("%1: %2 %3 at %4 mV")
                       .arg(Channels::displayName(channel), TableText::exactNumberText(value), unit)
                       .arg(level);
    for (const Plateau &plateau : m_plateaus) {
        // Each found plateau of the channel that holds the level adds its span, centre and
        // suggestion.
        if (plateau.channel != channel || !plateau.isFound() || level < plateau.start || level > plateau.stop)
            continue;
        text += tr("; plateau %1 to %2 mV, centre %3 mV").arg(plateau.start).arg(plateau.stop).arg(plateau.centre());
        if (plateau.hasSuggestion())
            text += tr(", suggested trigger %1 mV").arg(plateau.suggestedTrigger());
    }
    return text;
}

void SweepPlot::channelShownChanged(int channel)
{
    const bool shown = isChannelShown(channel);
    // Bars show only with both their channel and the error-bar choice on.
    m_errorBars[channel]->setVisible(shown && m_errorBarsShown);
    for (QCPAbstractItem *item : m_marks[channel])
        item->setVisible(shown);
}
