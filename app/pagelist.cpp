#include "pagelist.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

PageList::PageList(QWidget *parent)
    : QListWidget(parent)
{
}

// The names' fonts as the window's description gave them, before any was
// made smaller.
void PageList::takeGivenFonts()
{
    if (m_givenFonts.size() == count() || m_shrink != 0)
        return;
    m_givenFonts.clear();
    for (int row = 0; row < count(); ++row)
        m_givenFonts << item(row)->font();
}

int PageList::mostShrink() const
{
    qreal largest = 0;
    for (const QFont &given : m_givenFonts)
        largest = std::max(largest, given.pointSizeF());
    return std::max(0, int(std::ceil(largest - font().pointSizeF())));
}

void PageList::applyShrink(int shrink)
{
    takeGivenFonts();
    if (shrink == m_shrink || m_givenFonts.size() != count())
        return;
    m_shrink = shrink;
    for (int row = 0; row < count(); ++row) {
        QFont shrunk = m_givenFonts.at(row);
        if (shrunk.pointSizeF() > 0)
            shrunk.setPointSizeF(std::max(font().pointSizeF(), shrunk.pointSizeF() - shrink));
        item(row)->setFont(shrunk);
    }
    // The view lays its items out again for new items or a new size, not
    // for new fonts of the ones it has.
    scheduleDelayedItemsLayout();
}

int PageList::widestName() const
{
    int widest = 0;
    for (int row = 0; row < count(); ++row)
        widest = std::max(widest, sizeHintForIndex(indexFromItem(item(row))).width());
    return widest + 2 * spacing();
}

// The least shrink at which the widest name fits the view, measured by the
// delegate itself: its text layout is not exactly what font metrics say.
void PageList::fitNames()
{
    takeGivenFonts();
    const int width = viewport()->width();
    int shrink = 0;
    for (; shrink < mostShrink(); ++shrink) {
        applyShrink(shrink);
        if (widestName() <= width)
            break;
    }
    applyShrink(shrink);
}

void PageList::measureLeastWidth()
{
    takeGivenFonts();
    const int kept = m_shrink;
    applyShrink(mostShrink());
    m_leastWidth = widestName() + 2 * frameWidth();
    applyShrink(kept);
    updateGeometry();
}

QSize PageList::minimumSizeHint() const
{
    const QSize least = QListWidget::minimumSizeHint();
    return QSize(std::max(least.width(), m_leastWidth), least.height());
}

// The names are measured in the style and fonts the list is shown with.
bool PageList::event(QEvent *event)
{
    const bool handled = QListWidget::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange
        || event->type() == QEvent::FontChange)
        measureLeastWidth();
    return handled;
}

void PageList::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    fitNames();
}
