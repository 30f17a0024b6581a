/*
 * The page ties a HistogramRun to a HistogramPlot and the window's shared RunStatus. Each reading
 * the run emits redraws the bars and the status line, while the run's requests to read again and
 * its late START refusals go to RunStatus. Start locks the other pages and its own button and must
 * pass RunStatus's paint check, a reset and the run's start in that order. Any failure goes
 * through stop(), which unlocks them again. The plot's context menu switches the log scale and
 * cumulation and saves data or an image through PlotFiles.
 */
#include "histogrampage.h"
#include "histogramplot.h"
#include "histogramrun.h"
#include "histogramtable.h"
#include "plotfiles.h"
#include "plotmenu.h"
#include "referencetext.h"
#include "runstatus.h"
#include "ui_form.h"
#include "windowchoices.h"

HistogramPage::HistogramPage(const Ui_Form &ui, Counter *counter, RunStatus *runStatus, PlotFiles *files,
                             QWidget *window)
    : QObject(window),
      m_window(window),
      m_plotWidget(ui.cpHistogram),
      m_startButton(ui.pbHistogramStart),
      m_reference(ui.lbHistogramReference),
      m_runStatus(runStatus),
      m_files(files),
      m_counter(counter),
      m_run(new HistogramRun(counter, this)),
      m_plot(new HistogramPlot(ui.cpHistogram))
{
    // HistogramPlot's constructor sets a custom context-menu policy on this widget, so a right
    // click on the plot arrives here.
    connect(m_plotWidget, &QWidget::customContextMenuRequested, [this](const QPoint &pos) { showMenu(pos); });
    m_reference->hide();
    m_run->setObjectName(QStringLiteral("histogramRun"));
    connect(m_run, &HistogramRun::readingTaken, this,
            [this](double, const CountsReading &reading) { takeReading(reading); });
    connect(m_run, &MeasurementRun::readAgain, this,
            [this](const CountsReading &, const QString &why) { m_runStatus->showReadingAgain(*m_run, why); });
    connect(m_run, &MeasurementRun::referenceAtStartChanged, this,
            [this] { ReferenceText::showOfRun(m_reference, *m_run, *m_counter); });
    // A START the unit refused after its wait: the run stops as a Start that failed.
    connect(m_run, &MeasurementRun::startRefused, this, [this] {
        // stop() comes first so the pages and the Start button are enabled again before the failed
        // start is reported.
        stop();
        m_runStatus->isStarted(*m_run, MeasurementRun::Start::NotStarted);
    });
}

// Defaulted here, where HistogramPlot is a complete type, so the unique_ptr can delete it.
HistogramPage::~HistogramPage() = default;

void HistogramPage::reset()
{
    m_run->reset();
    // Drawn without rescaling: on a log scale in the automatic view, draw still adjusts the value
    // range to the emptied bars.
    showBars(false);
}

void HistogramPage::showBars(bool rescale)
{
    m_plot->draw(m_run->heights(), rescale);
    m_runStatus->showText(m_plot->statusText());
}

void HistogramPage::start()
{
    m_runStatus->setPagesEnabled(false);
    m_startButton->setEnabled(false);
    // A failed check still goes through stop(), or the pages and the button would stay disabled.
    if (!m_runStatus->paintBeforeStart()) {
        stop();
        return;
    }
    // The run is reset before it starts, so the new run's bars begin from zero.
    reset();
    if (!m_runStatus->isStarted(*m_run, m_run->start(m_runStatus->timeConstant()))) {
        stop();
        return;
    }
    // Hands the view back to automatic, so a view the operator zoomed in the last run is fitted to
    // the new bars.
    m_plot->beginRun();
    m_runStatus->showStarted(m_run->intervalMs());
    ReferenceText::showOfRun(m_reference, *m_run, *m_counter);
}

void HistogramPage::stop()
{
    m_runStatus->stopped();
    m_runStatus->setPagesEnabled(true);
    m_startButton->setEnabled(true);
    m_run->stop();
}

// The bins are differences of neighbouring channels, so they need all the
// counts; a reading that lacks one leaves the bars as they are.
void HistogramPage::takeReading(const CountsReading &reading)
{
    if (reading.valid) {
        m_runStatus->takeValidReading();
        // Rescaled to the new heights, but only while the view is automatic.
        showBars(true);
    } else {
        m_runStatus->showReading(reading);
        // Nothing new, but a Reset or a switch made since shows.
        m_plot->redraw();
    }
    // Runs for valid and invalid readings alike.
    m_runStatus->showTimeConstant(reading);
}

void HistogramPage::showMenu(const QPoint &pos)
{
    QMenu *menu = PlotMenu::create(m_window);
    PlotMenu::addToggle(menu, tr("Log Scale"), m_plot->isLogScale(), [this] {
        m_plot->setLogScale(!m_plot->isLogScale());
        showBars(true);
    });
    // Switching cumulation clears the bars taken so far instead of carrying them into the other
    // mode.
    PlotMenu::addToggle(menu, tr("Cummulation"), m_run->isCumulative(), [this] {
        m_run->setCumulative(!m_run->isCumulative());
        reset();
    });
    PlotMenu::addAction(menu, tr("Save Data..."), [this] { saveData(); });
    PlotMenu::addAction(menu, tr("Save Image..."),
                        [this] { m_files->saveImage(m_plot->plot(), QStringLiteral("histogram.png")); });
    menu->popup(m_plotWidget->mapToGlobal(pos));
}

// The bars as they stand, after the last reading they took.
void HistogramPage::saveData()
{
    m_files->saveData(
        tr("histogram data"), QStringLiteral("histogram.txt"), tr("Nothing to save: the histogram holds no reading"),
        [this] { return m_run->holdsReading(); },
        [this] { return HistogramTable::fileBytes(m_run->lastReadingSeconds(), m_run->heights()); },
        [this] { return PlotFiles::runMetadata(HistogramTable::schema(), *m_run); });
}

void HistogramPage::restoreChoices(const WindowChoices &choices)
{
    // Only a stored true changes anything; any other value leaves the linear scale the plot starts
    // with.
    if (choices.histogramLogScale == true)
        m_plot->setLogScale(true);
}

void HistogramPage::storeChoices(WindowChoices &choices) const
{
    // The current scale is written whether or not it changed.
    choices.histogramLogScale = m_plot->isLogScale();
}
