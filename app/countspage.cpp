/*
 * Runs the Counts vs Time page. start and stop bracket a CountsRun, and each reading it takes goes
 * through takeCounts into the plot, the RunStatus display and the files' record, followed by a
 * paced draw. start disables the pages and the Start button before trying the run, and any failed
 * or refused start goes through stop, which enables them again and ends the record. The plot's
 * context menu is built anew on each request. Window choices carry the shown channels and the log
 * scale from one session to the next.
 */
#include "countspage.h"
#include "countsplot.h"
#include "countsrun.h"
#include "countstable.h"
#include "plotfiles.h"
#include "plotmenu.h"
#include "referencetext.h"
#include "runstatus.h"
#include "ui_form.h"
#include "windowchoices.h"

CountsPage::CountsPage(const Ui_Form &ui, Counter *counter, RunStatus *runStatus, PlotFiles *files, QWidget *window)
    : QObject(window),
      m_window(window),
      m_plotWidget(ui.cpCounts),
      m_startButton(ui.pbStartTime),
      m_reference(ui.lbCountsReference),
      m_runStatus(runStatus),
      m_files(files),
      m_counter(counter),
      m_run(new CountsRun(counter, this)),
      m_plot(new CountsPlot(ui.cpCounts))
{
    connect(m_plotWidget, &QWidget::customContextMenuRequested, [this](const QPoint &pos) { showMenu(pos); });
    m_reference->hide();
    m_run->setObjectName(QStringLiteral("countsRun"));
    // The plot and the run hold the same seconds.
    m_run->setKeptSeconds(CountsPlot::windowSeconds);
    connect(m_run, &CountsRun::readingTaken, this, &CountsPage::takeCounts);
    connect(m_run, &MeasurementRun::readAgain, this,
            [this](const CountsReading &, const QString &why) { m_runStatus->showReadingAgain(*m_run, why); });
    // A START the unit refused after its wait: the run stops as a Start that failed.
    connect(m_run, &MeasurementRun::referenceAtStartChanged, this,
            [this] { ReferenceText::showOfRun(m_reference, *m_run, *m_counter); });
    connect(m_run, &MeasurementRun::startRefused, this, [this] {
        stop();
        m_runStatus->isStarted(*m_run, MeasurementRun::Start::NotStarted);
    });
}

CountsPage::~CountsPage() = default;

void CountsPage::start()
{
    m_runStatus->setPagesEnabled(false);
    m_startButton->setEnabled(false);
    // The run starts only if RunStatus first lets the page paint, and isStarted then judges what
    // the run's start returned. A false from either goes through stop, so the pages and the Start
    // button are enabled again.
    if (!m_runStatus->paintBeforeStart()
        || !m_runStatus->isStarted(*m_run, m_run->start(m_runStatus->timeConstant()))) {
        stop();
        return;
    }
    // The plot is cleared only once the run has started, so a failed Start leaves the last run's
    // curves in view.
    m_plot->beginRun();
    m_runStatus->showStarted(m_run->intervalMs());
    m_startedAt = QDateTime::currentDateTime();
    m_files->recordRunStart(m_startedAt, m_run->record());
    ReferenceText::showOfRun(m_reference, *m_run, *m_counter);
}

void CountsPage::stop()
{
    // stop is also reached from a failed or refused Start, so it runs whether or not the run went;
    // the run is stopped before its record is handed to recordRunEnd.
    m_runStatus->stopped();
    m_runStatus->setPagesEnabled(true);
    m_startButton->setEnabled(true);
    m_run->stop();
    m_files->recordRunEnd(m_run->record());
}

void CountsPage::takeCounts(double seconds, const CountsReading &reading)
{
    // The reading is recorded before the draw is asked for. draw only requests a paced replot, so
    // several readings within one frame cost one replot.
    m_plot->addReading(seconds, reading);
    m_runStatus->showReading(reading);
    m_files->recordReading(seconds, reading);
    m_plot->draw();
    m_runStatus->showTimeConstant(reading);
}

void CountsPage::showMenu(const QPoint &pos)
{
    QMenu *menu = PlotMenu::create(m_window);
    m_plot->addChannelsMenu(menu);
    PlotMenu::addToggle(menu, tr("Log Scale"), m_plot->isLogScale(),
                        [this] { m_plot->setLogScale(!m_plot->isLogScale()); });
    PlotMenu::addAction(menu, tr("Save Data..."), [this] { saveData(); });
    PlotMenu::addToggle(menu, tr("Record to File..."), m_files->isRecording(),
                        [this] {
                            // A record begun during a run gets that run's Start time; with no run
                            // going, an invalid QDateTime is passed.
                            m_files->toggleRecording(m_run->isRunning() ? m_startedAt : QDateTime(), m_run->record());
                        });
    PlotMenu::addAction(menu, tr("Save Image..."),
                        [this] { m_files->saveImage(m_plot->plot(), QStringLiteral("counts.png")); });
    menu->popup(m_plotWidget->mapToGlobal(pos));
}

// The readings the run holds, those the plot shows: seconds since Start and
// the four rates. A run without a row is no table: nothing is asked for or
// written.
void CountsPage::saveData()
{
    m_files->saveData(
        tr("counts data"), QStringLiteral("counts.txt"), tr("Nothing to save: the counts plot holds no reading"),
        [this] { return CountsTable::rowCount(m_run->readings()) > 0; },
        [this] { return CountsTable::fileBytes(m_run->readings()); },
        [this] { return PlotFiles::runMetadata(CountsTable::schema(), *m_run); });
}

void CountsPage::restoreChoices(const WindowChoices &choices)
{
    // Only hiding is restored: a channel stored as shown is left as the plot already has it.
    for (int channel = 0; channel < Channels::count; ++channel) {
        if (choices.countsChannelsShown[channel] == false)
            m_plot->setChannelShown(channel, false);
    }
    if (choices.countsLogScale == true)
        m_plot->setLogScale(true);
}

void CountsPage::storeChoices(WindowChoices &choices) const
{
    for (int channel = 0; channel < Channels::count; ++channel)
        choices.countsChannelsShown[channel] = m_plot->isChannelShown(channel);
    choices.countsLogScale = m_plot->isLogScale();
}
