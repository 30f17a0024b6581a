#include "elidedprogressbar.h"

#include <QHelpEvent>
#include <QToolTip>

ElidedProgressBar::ElidedProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
}

QString ElidedProgressBar::fullText() const
{
    return QProgressBar::text();
}

// The room the style leaves the text, less a character's width on each side.
int ElidedProgressBar::textWidth() const
{
    return contentsRect().width() - 2 * fontMetrics().averageCharWidth();
}

bool ElidedProgressBar::isElided() const
{
    return fontMetrics().horizontalAdvance(fullText()) > textWidth();
}

QString ElidedProgressBar::text() const
{
    return fontMetrics().elidedText(fullText(), Qt::ElideRight, textWidth());
}

bool ElidedProgressBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), fullText(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QProgressBar::event(event);
}
