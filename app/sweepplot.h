#ifndef SWEEPPLOT_H
#define SWEEPPLOT_H

#include "channelplot.h"
#include "plateau.h"
#include "sweepplan.h"
#include "sweeprun.h"

#include <QVector>

class QCPAbstractItem;
class QCPErrorBars;

// A sweep's levels in one of two views: the counts of the four channels
// against the reference level, on a logarithmic value axis, with each
// channel's plateau marked; or the pulse heights, -d(counts)/d(level)
// between neighbouring levels, on a linear axis. Either may show the
// Poisson error of each point.
class SweepPlot : public ChannelPlot
{
public:
    enum class View { Counts, PulseHeights };

    explicit SweepPlot(QCustomPlot *plot);

    // What an empty view of the run shows: the levels it plans, with room
    // around a single one.
    void showPlannedLevels(const SweepPlan &plan);
    // The curves of the view from a sweep's levels, failed ones gaps. Drawn
    // with the next draw().
    void showLevels(const QVector<LevelReading> &levels);
    // The plateau of each channel, marked in the counts view (one found)
    // by a shaded span and a labelled bar at the top in the channel's colour.
    void showPlateaus(const QVector<Plateau> &plateaus);
    const QVector<Plateau> &plateaus() const { return m_plateaus; }

    View view() const { return m_view; }
    // Shows the levels in view, drawn at once.
    void setView(View view);
    bool areErrorBarsShown() const { return m_errorBarsShown; }
    void setErrorBarsShown(bool shown);

    // The text of channel's plateau mark, empty when none is shown.
    QString plateauMarkText(int channel) const;
    // "Channel 0: 1200 counts/s at 400 mV; plateau centre 460 mV, suggested trigger 510 mV": a
    // point's read-out, with its channel's plateau when the point lies on it.
    QString describePoint(int channel, double level, double value) const;

private:
    void setAxesForView();
    void fillCurves();
    void placePlateauMarks();
    void clearPlateauMarks();
    void channelShownChanged(int channel) override;

    View m_view = View::Counts;
    bool m_errorBarsShown = false;
    QVector<LevelReading> m_levels;
    QVector<Plateau> m_plateaus;
    QVector<QCPErrorBars *> m_errorBars;
    // Per channel, its span, bar and label.
    QVector<QVector<QCPAbstractItem *>> m_marks;
};

#endif // SWEEPPLOT_H
