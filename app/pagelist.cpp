#include "pagelist.h"

#include <QFontMetricsF>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <utility>

PageList::PageList(QWidget *parent)
    : QListWidget(parent)
{
}

// The names' fonts as the window's description gave them, before any was
// made smaller.
void PageList::takeGivenFonts() const
{
    if (m_givenFonts.size() == count() || m_shrink != 0)
        return;
    m_givenFonts.clear();
    for (int row = 0; row < count(); ++row)
        m_givenFonts << item(row)->font();
}

QFont PageList::shrunkFont(int row, int shrink) const
{
    QFont shrunk = m_givenFonts.at(row);
    const qreal smallest = font().pointSizeF();
    if (shrunk.pointSizeF() > 0 && shrink > 0)
        shrunk.setPointSizeF(std::max(smallest, shrunk.pointSizeF() - shrink));
    return shrunk;
}

// The width a name takes in the view: its text, what the view's delegate
// puts around it (as it does in the name's present font), and the spacing
// around the item.
int PageList::itemWidth(int row, int shrink) const
{
    const QListWidgetItem *entry = item(row);
    const int shownWidth = int(std::ceil(QFontMetricsF(entry->font()).horizontalAdvance(entry->text())));
    const int margins = std::max(0, sizeHintForIndex(indexFromItem(entry)).width() - shownWidth);
    const QFontMetricsF metrics(shrunkFont(row, shrink));
    return int(std::ceil(metrics.horizontalAdvance(entry->text()))) + margins + 2 * spacing();
}

// The least shrink at which every name fits the width; the most there is when none does.
int PageList::shrinkToFit(int width) const
{
    takeGivenFonts();
    qreal largest = 0;
    for (const QFont &given : std::as_const(m_givenFonts))
        largest = std::max(largest, given.pointSizeF());
    const int mostShrink = std::max(0, int(std::ceil(largest - font().pointSizeF())));
    for (int shrink = 0; shrink < mostShrink; ++shrink) {
        bool fits = true;
        for (int row = 0; row < count() && fits; ++row)
            fits = itemWidth(row, shrink) <= width;
        if (fits)
            return shrink;
    }
    return mostShrink;
}

QSize PageList::minimumSizeHint() const
{
    const QSize least = QListWidget::minimumSizeHint();
    takeGivenFonts();
    const int mostShrink = shrinkToFit(0);
    int widest = 0;
    for (int row = 0; row < count(); ++row)
        widest = std::max(widest, itemWidth(row, mostShrink));
    return QSize(std::max(least.width(), widest + 2 * frameWidth()), least.height());
}

void PageList::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    applyShrink(shrinkToFit(viewport()->width()));
}

void PageList::applyShrink(int shrink)
{
    if (shrink == m_shrink)
        return;
    takeGivenFonts();
    m_shrink = shrink;
    for (int row = 0; row < count(); ++row)
        item(row)->setFont(shrunkFont(row, shrink));
}
