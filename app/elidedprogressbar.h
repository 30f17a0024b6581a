#ifndef ELIDEDPROGRESSBAR_H
#define ELIDEDPROGRESSBAR_H

#include <QProgressBar>

// A progress bar whose text, when wider than the bar, is drawn cut at its
// end ("Level 48 of 100 (470 mV), 1…") instead of being broken over lines
// the bar has no room for; the whole text, which text() still gives, shows
// in its tool tip.
class ElidedProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ElidedProgressBar(QWidget *parent = nullptr);

    // The text as the bar draws it.
    QString shownText() const;
    bool isElided() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth() const;
};

#endif // ELIDEDPROGRESSBAR_H
