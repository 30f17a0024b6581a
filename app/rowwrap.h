#ifndef ROWWRAP_H
#define ROWWRAP_H

#include <QObject>

class QBoxLayout;
class QLayout;
class QWidget;

// A row of controls whose last part (its tail) moves onto a row of its own
// under it when the row cannot give the tail the width it needs, and back
// when it can: a narrow window keeps every control whole instead of cutting
// them, and the row never sets the window's least width by the tail. The
// row's other items keep their sizes; the tail takes what is left of the row.
class RowWrap : public QObject
{
public:
    // row: the horizontal layout in column, the page's vertical layout, that
    // holds tail as its last item, with the stretch it has there.
    RowWrap(QWidget *page, QBoxLayout *column, QBoxLayout *row, QLayout *tail, int tailWidth);

    bool isWrapped() const { return m_wrapped; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrange();
    // The width the tail gets at the end of the row, the row being rowWidth wide.
    int tailWidthInRow(int rowWidth) const;

    QWidget *m_page;
    QBoxLayout *m_column;
    QBoxLayout *m_row;
    QLayout *m_tail;
    int m_tailWidth;
    int m_tailStretch;
    bool m_wrapped = false;
};

#endif // ROWWRAP_H
