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
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeGivenFonts();
    int mostShrink() const;
    // Gives every name its given font made shrink points smaller, no
    // smaller than the list's own.
    void applyShrink(int shrink);
    // The width the widest name takes in the view, as its delegate lays it out.
    int widestName() const;
    void fitNames();
    void measureLeastWidth();

    QVector<QFont> m_givenFonts;
    int m_shrink = 0;
    int m_leastWidth = 0;
};

#endif // PAGELIST_H
