#ifndef HISTOGRAMPAGE_H
#define HISTOGRAMPAGE_H

#include <QObject>

#include <memory>

class Counter;
class CountsReading;
class HistogramPlot;
class HistogramRun;
class PlotFiles;
class QLabel;
class QPoint;
class QPushButton;
class QWidget;
class RunStatus;
class Ui_Form;
struct WindowChoices;

// The Histogram page: the histogram run, its bars, their menu and files.
class HistogramPage : public QObject
{
    Q_OBJECT

public:
    // window: the window the page is in, which its menus and dialogs belong to.
    HistogramPage(const Ui_Form &ui, Counter *counter, RunStatus *runStatus, PlotFiles *files, QWidget *window);
    ~HistogramPage() override;

    HistogramRun *run() const { return m_run; }
    void reset();
    void start();
    void stop();

    void restoreChoices(const WindowChoices &choices);
    void storeChoices(WindowChoices &choices) const;

private:
    void takeReading(const CountsReading &reading);
    // The bars as they now are, in the plot and in the status line.
    void showBars(bool rescale);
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
    HistogramRun *m_run;
    std::unique_ptr<HistogramPlot> m_plot;
};

#endif // HISTOGRAMPAGE_H
