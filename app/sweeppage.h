#ifndef SWEEPPAGE_H
#define SWEEPPAGE_H

#include "channels.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>

class Counter;
class CountsReading;
class PlotFiles;
class QLabel;
class QMenu;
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

    // What "Set Trigger k to N mV" calls: the General page's write of a trigger level.
    void setTriggerWriter(std::function<void(int channel, int millivolts)> write) { m_writeTrigger = std::move(write); }
    SweepPlot *plot() const { return m_plot.get(); }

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
    void showPlateaus();
    void addAnalysisMenu(QMenu *menu);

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
    std::function<void(int channel, int millivolts)> m_writeTrigger;
    // The trigger levels as the sweep began, which its plateaus are relative to.
    std::array<int, Channels::count> m_sweepTriggers {};
    std::array<bool, Channels::count> m_sweepTriggersKnown {};
};

#endif // SWEEPPAGE_H
