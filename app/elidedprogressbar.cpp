#include "elidedprogressbar.h"

#include <QHelpEvent>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QToolTip>

ElidedProgressBar::ElidedProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
}

// The room the style leaves the text, less a character's width on each side.
int ElidedProgressBar::textWidth() const
{
    return contentsRect().width() - 2 * fontMetrics().averageCharWidth();
}

bool ElidedProgressBar::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > textWidth();
}

QString ElidedProgressBar::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, textWidth());
}

bool ElidedProgressBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QProgressBar::event(event);
}

// As QProgressBar paints itself, with the text it has room for.
void ElidedProgressBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    if (option.textVisible)
        option.text = shownText();
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
