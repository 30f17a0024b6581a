#ifndef PAGELIST_H
#define PAGELIST_H

#include <QFont>
#include <QListWidget>
#include <QVector>

// The list of the window's pages. Its names keep the fonts they were given
// while they fit the list's width; in a narrower list they all take the same
// smaller size, down to the list's own font, so that every name stays whole.
// The list is never narrower than the names need in that font, so neither a
// small screen nor a boundary dragged (and stored) cuts them.
class PageList : public QListWidget
{
    Q_OBJECT

public:
    explicit PageList(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeGivenFonts() const;
    // How much narrower than its given font's each name is drawn, in points.
    int shrinkToFit(int width) const;
    int itemWidth(int row, int shrink) const;
    QFont shrunkFont(int row, int shrink) const;
    void applyShrink(int shrink);

    mutable QVector<QFont> m_givenFonts;
    int m_shrink = 0;
};

#endif // PAGELIST_H
