#ifndef SWEEPPAGE_H
#define SWEEPPAGE_H

#include <QObject>

#include <memory>

class Counter;
class CountsReading;
class PlotFiles;
class QLabel;
class QPoint;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;
class RunStatus;
class SweepPlot;
class SweepRun;
class Ui_Form;
struct WindowChoices;

// The Sweep page: the reference stepped from its start to its stop level, the
// sweep run with its levels and progress, its plot, the plot's menu and files.
class SweepPage : public QObject
{
    Q_OBJECT

public:
    // window: the window the page is in, which its menus and dialogs belong to.
    SweepPage(const Ui_Form &ui, Counter *counter, RunStatus *runStatus, PlotFiles *files, QWidget *window);
    ~SweepPage() override;

    SweepRun *run() const { return m_run; }
    void start();
    void stop();
    // The reference as this window last set it, under the progress.
    void showReference();
    // The width the progress's whole text takes beside the controls.
    int progressWidth() const { return m_progressWidth; }

    void restoreChoices(const WindowChoices &choices);
    void storeChoices(WindowChoices &choices) const;

private:
    void setupProgress(const Ui_Form &ui);
    void setControlsEnabled(bool enabled);
    void takeLevel(int level, const CountsReading &reading);
    void showProgress(int level);
    void showFinished();
    void showMenu(const QPoint &pos);
    void saveData();

    QWidget *m_window;
    QWidget *m_plotWidget;
    QPushButton *m_startButton;
    QSpinBox *m_startBox;
    QSpinBox *m_stopBox;
    QSpinBox *m_stepBox;
    QProgressBar *m_progress;
    QLabel *m_reference;
    RunStatus *m_runStatus;
    PlotFiles *m_files;
    Counter *m_counter;
    SweepRun *m_run;
    std::unique_ptr<SweepPlot> m_plot;
    int m_progressWidth = 0;
};

#endif // SWEEPPAGE_H
