#ifndef PLOTWIDGET_H
#define PLOTWIDGET_H

#include <qcustomplot.h>

// The window's plots: a QCustomPlot that the operator reaches with Tab, that
// shows a frame while it has the focus, and whose menu the Menu key and
// Shift+F10 open at its centre (there is no pointer to open it at), through
// customContextMenuRequested, as a right-click opens it at the pointer. A
// click does not take the focus, so a plot used with the mouse looks as
// before. The frame is drawn over the plot on the screen only: it changes
// neither the plot's layout nor its saved pictures.
class PlotWidget : public QCustomPlot
{
    Q_OBJECT

public:
    explicit PlotWidget(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

#endif // PLOTWIDGET_H
