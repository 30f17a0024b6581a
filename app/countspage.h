#ifndef COUNTSPAGE_H
#define COUNTSPAGE_H

#include <QDateTime>
#include <QObject>

#include <memory>

class Counter;
class CountsPlot;
class CountsReading;
class CountsRun;
class PlotFiles;
class QLabel;
class QPoint;
class QPushButton;
class QWidget;
class RunStatus;
class Ui_Form;
struct WindowChoices;

// The Counts vs Time page: the counts run, its plot scrolling over the last
// seconds, the plot's menu and its files (the data, a picture, the record of
// the run as it goes).
class CountsPage : public QObject
{
    Q_OBJECT

public:
    // window: the window the page is in, which its menus and dialogs belong to.
    CountsPage(const Ui_Form &ui, Counter *counter, RunStatus *runStatus, PlotFiles *files, QWidget *window);
    ~CountsPage() override;

    CountsRun *run() const { return m_run; }
    void start();
    void stop();

    void restoreChoices(const WindowChoices &choices);
    void storeChoices(WindowChoices &choices) const;

private:
    void takeCounts(double seconds, const CountsReading &reading);
    void showMenu(const QPoint &pos);
    void saveData();

    QWidget *m_window;
    QWidget *m_plotWidget;
    QPushButton *m_startButton;
    // The reference the run measures at, beside its Start.
    QLabel *m_reference;
    RunStatus *m_runStatus;
    PlotFiles *m_files;
    Counter *m_counter;
    CountsRun *m_run;
    std::unique_ptr<CountsPlot> m_plot;
    // The wall-clock time of the run's Start, for the record's header.
    QDateTime m_startedAt;
};

#endif // COUNTSPAGE_H
