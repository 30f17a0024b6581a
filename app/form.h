#ifndef FORM_H
#define FORM_H

#include "counter.h"

#include <QHostAddress>
#include <QWidget>

#include <memory>

class ControlUnitLink;
class CountsPage;
class GeneralPage;
class HistogramPage;
class PlotFiles;
class RunStatus;
class ScreenFit;
class SweepPage;
class Ui_Form;

// The main window: the list of pages, the stack that shows one of them, and
// the status line. Each page is a class of its own (GeneralPage, CountsPage,
// SweepPage, HistogramPage); the window owns the link to the control unit
// that they share, and hands its buttons' clicks on to them.
class Form : public QWidget
{
    Q_OBJECT

public:
    explicit Form(QWidget *parent = nullptr);
    ~Form() override;

    // A null address is fatal: an error box, then the process ends with status 1.
    void setAddress(const QHostAddress &address);
    bool isSocketReady();
    bool initialize();
    QString tcpIpQuery(QString command, int waitMs, bool *ok = nullptr);
    // Writes a trigger level (in volts) to the channel's DAC output.
    void setDacValue(int channel, double value);

public slots:
    void updateParams();

private slots:
    void on_pbStartTime_clicked();
    void on_pbStopTime_clicked();
    void on_pbStartSweep_clicked();
    void on_pbStopSweep_clicked();
    void on_pbHistogramReset_clicked();
    void on_pbHistogramStart_clicked();
    void on_pbHistogramStop_clicked();

protected:
    // Keeps the operator's choices for the next run, and ends a recording.
    void closeEvent(QCloseEvent *event) override;

private:
    void connectReferenceViews();
    void showReference();
    void fitFirstSize();
    void restoreChoices();
    void storeChoices() const;

    Ui_Form *ui;
    ControlUnitLink *m_link;
    Counter m_counter;
    std::unique_ptr<PlotFiles> m_files;
    std::unique_ptr<RunStatus> m_runStatus;
    ScreenFit *m_screenFit = nullptr;
    GeneralPage *m_generalPage = nullptr;
    CountsPage *m_countsPage = nullptr;
    SweepPage *m_sweepPage = nullptr;
    HistogramPage *m_histogramPage = nullptr;
};

#endif // FORM_H
