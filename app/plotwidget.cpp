#include "plotwidget.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr int frameWidth = 2;

bool asksForMenu(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
           || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

} // namespace

PlotWidget::PlotWidget(QWidget *parent)
    : QCustomPlot(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

// A menu asked for from the keyboard has no pointer position: the window
// system's request (for the Menu key, on some platforms) opens it at the plot
// as the keys below do. The key itself then goes to the menu that is open.
bool PlotWidget::event(QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        event->accept();
        emit customContextMenuRequested(rect().center());
        return true;
    }
    return QCustomPlot::event(event);
}

void PlotWidget::keyPressEvent(QKeyEvent *event)
{
    if (asksForMenu(event) && !event->isAutoRepeat() && contextMenuPolicy() == Qt::CustomContextMenu) {
        event->accept();
        emit customContextMenuRequested(rect().center());
        return;
    }
    QCustomPlot::keyPressEvent(event);
}

void PlotWidget::focusInEvent(QFocusEvent *event)
{
    QCustomPlot::focusInEvent(event);
    update();
}

void PlotWidget::focusOutEvent(QFocusEvent *event)
{
    QCustomPlot::focusOutEvent(event);
    update();
}

void PlotWidget::paintEvent(QPaintEvent *event)
{
    QCustomPlot::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight), frameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = frameWidth / 2.0;
    painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}
