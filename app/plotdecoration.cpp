/*
 * Sets how a QCustomPlot looks around its data: axis titles, top and right axes that follow the
 * bottom and left ones, a log or linear scale, a legend moved into its own row above the axis
 * rectangle, and text ticks for the histogram's bins. The functions keep no state; each one
 * changes only the plot or axis it is given.
 */
#include "plotdecoration.h"
#include "channels.h"
#include "logaxisticker.h"

#include <qcustomplot.h>

namespace PlotDecoration {

void setAxisTitles(QCustomPlot *plot, const QString &keyTitle, const QString &valueTitle)
{
    plot->xAxis->setLabel(keyTitle);
    plot->yAxis->setLabel(valueTitle);
}

void linkAxisRanges(QCustomPlot *plot)
{
    // The link runs one way only: setting xAxis2 or yAxis2 directly does not move the bottom or
    // left axis.
    QObject::connect(plot->xAxis, SIGNAL(rangeChanged(QCPRange)), plot->xAxis2, SLOT(setRange(QCPRange)));
    QObject::connect(plot->yAxis, SIGNAL(rangeChanged(QCPRange)), plot->yAxis2, SLOT(setRange(QCPRange)));
}

void setLogScale(QCPAxis *axis, bool logarithmic)
{
    axis->setScaleType(logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    axis->setTicker(logarithmic ? QSharedPointer<QCPAxisTicker>(new LogAxisTicker)
                                : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    // The first letter picks scientific or general notation, and "b" typesets powers of ten as
    // superscripts.
    axis->setNumberFormat(logarithmic ? QStringLiteral("eb") : QStringLiteral("gbd"));
    axis->setNumberPrecision(logarithmic ? 0 : 6);
}

// The row holds the legend and an empty element that takes the rest of its
// width; the row itself is as high as the legend needs.
void placeLegendAbove(QCustomPlot *plot, Qt::Alignment side)
{
    QCPLegend *legend = plot->legend;
    // take() detaches the legend without deleting it, so it can be added to the new row.
    plot->axisRect()->insetLayout()->take(legend);
    auto *row = new QCPLayoutGrid;
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, row);
    // A near-zero stretch leaves this row almost no spare height, so it stays as high as the
    // legend needs.
    plot->plotLayout()->setRowStretchFactor(0, 0.001);
    auto *rest = new QCPLayoutElement(plot);
    const bool left = side & Qt::AlignLeft;
    row->addElement(0, left ? 0 : 1, legend);
    row->addElement(0, left ? 1 : 0, rest);
    // With side left, the legend is in column 0 and column 0 gets the tiny stretch, so the empty
    // element takes the width.
    row->setColumnStretchFactor(left ? 0 : 1, 0.001);
    // The row lines up with the curves' rectangle below it.
    auto *ends = new QCPMarginGroup(plot);
    plot->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, ends);
    row->setMarginGroup(QCP::msLeft | QCP::msRight, ends);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // Filling columns first with a wrap of 0 keeps every legend entry on a single line.
    legend->setWrap(0);
}

void nameBins(QCustomPlot *plot)
{
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    // Bin 0 gets its tick at key 1.
    for (int bin = 0; bin < Channels::count; ++bin)
        ticker->addTick(bin + 1, Channels::binName(bin));
    ticker->setSubTickCount(0);
    plot->xAxis->setTicker(ticker);
}

} // namespace PlotDecoration
