#include "rowwrap.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWidget>

#include <algorithm>

RowWrap::RowWrap(QWidget *page, QBoxLayout *column, QBoxLayout *row, QLayout *tail, int tailWidth)
    : QObject(page),
      m_page(page),
      m_column(column),
      m_row(row),
      m_tail(tail),
      m_tailWidth(tailWidth),
      m_tailStretch(row->stretch(row->indexOf(tail)))
{
    page->installEventFilter(this);
}

bool RowWrap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_page && event->type() == QEvent::Resize)
        arrange();
    return QObject::eventFilter(watched, event);
}

// Items of the row other than the tail get their preferred widths once the
// tail, the only one that stretches, takes any width at all; the rest is the
// tail's. Spacing goes between items that are not empty, as QBoxLayout puts it.
int RowWrap::tailWidthInRow(int rowWidth) const
{
    const QMargins margins = m_row->contentsMargins();
    int taken = margins.left() + margins.right();
    int filled = 0;
    for (int index = 0; index < m_row->count(); ++index) {
        QLayoutItem *item = m_row->itemAt(index);
        if (item == m_tail)
            continue;
        if (!item->isEmpty()) {
            taken += item->sizeHint().width();
            ++filled;
        } else if (!item->widget()) {
            taken += item->sizeHint().width();
        }
    }
    return rowWidth - taken - filled * std::max(0, m_row->spacing());
}

void RowWrap::arrange()
{
    const QMargins margins = m_column->contentsMargins();
    const int rowWidth = m_page->width() - margins.left() - margins.right();
    const bool wrap = tailWidthInRow(rowWidth) < m_tailWidth;
    if (wrap == m_wrapped)
        return;
    m_wrapped = wrap;
    if (wrap) {
        m_row->removeItem(m_tail);
        m_tail->setParent(nullptr);
        m_column->insertLayout(m_column->indexOf(m_row) + 1, m_tail);
    } else {
        m_column->removeItem(m_tail);
        m_tail->setParent(nullptr);
        m_row->addLayout(m_tail, m_tailStretch);
    }
}
