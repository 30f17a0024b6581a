#ifndef ELIDEDPROGRESSBAR_H
#define ELIDEDPROGRESSBAR_H

#include <QProgressBar>

// A progress bar whose text, when wider than the bar, is cut at its end
// ("Level 48 of 100 (470 mV), 1…") instead of being broken over lines the bar
// has no room for; the whole text shows in its tool tip.
class ElidedProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ElidedProgressBar(QWidget *parent = nullptr);

    // The text as the bar shows it.
    QString text() const override;
    // The whole text, as the format gives it.
    QString fullText() const;
    bool isElided() const;

protected:
    bool event(QEvent *event) override;

private:
    int textWidth() const;
};

#endif // ELIDEDPROGRESSBAR_H
