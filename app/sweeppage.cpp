#include "sweeppage.h"
#include "counter.h"
#include "plateau.h"
#include "plotfiles.h"
#include "plotmenu.h"
#include "referencetext.h"
#include "rowwrap.h"
#include "runprogress.h"
#include "runstatus.h"
#include "sweepplot.h"
#include "sweeprun.h"
#include "sweeptable.h"
#include "ui_form.h"
#include "windowchoices.h"

#include <algorithm>

namespace {

QString progressText(int inHand, int total, int level, const QString &left)
{
    return SweepPage::tr("Level %1 of %2 (%3 mV), %4 left").arg(inHand).arg(total).arg(level).arg(left);
}

} // namespace

SweepPage::SweepPage(const Ui_Form &ui, Counter *counter, RunStatus *runStatus, PlotFiles *files, QWidget *window)
    : QObject(window),
      m_window(window),
      m_plotWidget(ui.cpSweep),
      m_startButton(ui.pbStartSweep),
      m_startBox(ui.sbStartSweep),
      m_stopBox(ui.sbStopSweep),
      m_stepBox(ui.sbStepSweep),
      m_progress(ui.sweepProgress),
      m_reference(ui.lbReference),
      m_runStatus(runStatus),
      m_files(files),
      m_counter(counter),
      m_run(new SweepRun(counter, this)),
      m_plot(new SweepPlot(ui.cpSweep))
{
    connect(m_plotWidget, &QWidget::customContextMenuRequested, [this](const QPoint &pos) { showMenu(pos); });
    m_run->setObjectName(QStringLiteral("sweepRun"));
    connect(m_run, &SweepRun::levelMeasured, this, &SweepPage::takeLevel);
    connect(m_run, &SweepRun::levelInHand, this, &SweepPage::showProgress);
    connect(m_run, &MeasurementRun::readAgain, this, [this](const CountsReading &, const QString &why) {
        m_runStatus->showReadingAgain(*m_run, why);
        showProgress(m_run->level());
    });
    // The sweep ends by itself after its last level, as its Stop would end it.
    connect(m_run, &MeasurementRun::finished, this, [this] {
        stop();
        showFinished();
    });
    // A START the unit refused after its wait: the run stops as a Start that failed.
    connect(m_run, &MeasurementRun::startRefused, this, [this] {
        stop();
        m_runStatus->isStarted(*m_run, MeasurementRun::Start::NotStarted);
    });
    setupProgress(ui);
}

SweepPage::~SweepPage() = default;

// Narrowed, the progress bar keeps room for the level at least, and the
// reference under it for the text it starts with: on a row of their own under
// the controls when the controls leave them too little, so that they never
// set the window's least width.
void SweepPage::setupProgress(const Ui_Form &ui)
{
    m_progress->reset();
    const QFontMetrics metrics = m_progress->fontMetrics();
    const int padding = 2 * metrics.averageCharWidth();
    const int levelWidth = metrics.horizontalAdvance(tr("Level %1 of %2").arg(100).arg(100)) + padding;
    // With room to spare for the spacer before the buttons, which takes its share.
    m_progressWidth = metrics.horizontalAdvance(progressText(100, 100, 990, QStringLiteral("1:40"))) + 4 * padding;
    const int referenceWidth = m_reference->fontMetrics().horizontalAdvance(m_reference->text());
    new RowWrap(ui.pSweep, ui.verticalLayout_11, ui.horizontalLayout_3, ui.sweepProgressLayout,
                std::max(levelWidth, referenceWidth));
}

void SweepPage::setControlsEnabled(bool enabled)
{
    m_runStatus->setPagesEnabled(enabled);
    for (QWidget *control : std::initializer_list<QWidget *> { m_startButton, m_startBox, m_stopBox, m_stepBox })
        control->setEnabled(enabled);
}

void SweepPage::start()
{
    const SweepPlan plan { m_startBox->value(), m_stopBox->value(), m_stepBox->value() };
    if (plan.isEndless()) {
        m_runStatus->showText(tr("Start failed: with a step of %1 mV the sweep never reaches the stop level of %2 mV")
                                  .arg(plan.step)
                                  .arg(plan.stop));
        return;
    }
    setControlsEnabled(false);
    if (!m_runStatus->paintBeforeStart()
        || !m_runStatus->isStarted(*m_run, m_run->start(plan, m_runStatus->timeConstant()))) {
        stop();
        return;
    }
    m_sweepTriggers = m_counter->knownTriggerLevels();
    m_sweepTriggersKnown = m_counter->triggerLevelsKnown();
    m_plot->showPlannedLevels(plan);
    m_plot->beginRun();
    m_plot->showLevels({});
    m_plot->showPlateaus({});
    m_runStatus->showStarted(m_run->intervalMs());
}

void SweepPage::stop()
{
    m_runStatus->stopped();
    setControlsEnabled(true);
    m_run->stop();
    m_progress->reset();
    showPlateaus();
}

// The plateaus of the levels measured, relative to the trigger levels the
// sweep began with.
void SweepPage::showPlateaus()
{
    if (m_run->levels().isEmpty())
        return;
    m_plot->showPlateaus(Plateau::ofSweep(m_run->levels(), m_sweepTriggers, m_sweepTriggersKnown));
    m_plot->draw();
}

void SweepPage::showReference()
{
    m_reference->setText(ReferenceText::lastSet(*m_counter));
}

void SweepPage::showFinished()
{
    const QVector<LevelReading> &levels = m_run->levels();
    const int failed = int(std::count_if(levels.cbegin(), levels.cend(),
                                         [](const LevelReading &level) { return !level.reading.valid; }));
    const QString summary = tr("%1 levels, %2 failed").arg(levels.size()).arg(failed);
    QString reason = m_run->endReason();
    if (reason.isEmpty()) {
        m_runStatus->showText(tr("Sweep finished: %1").arg(summary));
        return;
    }
    reason[0] = reason[0].toUpper();
    m_runStatus->showText(QStringLiteral("%1; %2").arg(reason, summary));
}

// A level whose reading failed, or whose reference could not be set, keeps no
// point but a gap; the sweep still moves on. A level is plotted for all the
// channels or for none, so that the curves (and the rows of the saved sweep)
// always hold the same levels.
void SweepPage::takeLevel(int level, const CountsReading &reading)
{
    m_runStatus->showTimeConstant(reading);
    Q_UNUSED(level)
    m_plot->showLevels(m_run->levels());
    m_runStatus->showReading(reading);
    m_plot->draw();
}

// The level in hand (its reference being set, or its counts read) of all the
// sweep's levels, after those done, and the time the rest takes at the pace
// so far. Drawn at once: what comes next blocks until the unit answers.
void SweepPage::showProgress(int level)
{
    const int total = m_run->plan().levelCount();
    const int done = m_run->levelsDone();
    const int inHand = std::min(done + 1, total);
    m_progress->setRange(0, total);
    m_progress->setValue(inHand);
    const qint64 leftMs = RunProgress::timeLeftMs(m_run->elapsedMs(), m_run->intervalMs(), done, total);
    m_progress->setFormat(progressText(inHand, total, level, RunProgress::durationText(leftMs)));
    m_progress->repaint();
}

void SweepPage::showMenu(const QPoint &pos)
{
    QMenu *menu = PlotMenu::create(m_window);
    m_plot->addChannelsMenu(menu);
    PlotMenu::addAction(menu, tr("Save Data..."), [this] { saveData(); });
    PlotMenu::addAction(menu, tr("Save Image..."),
                        [this] { m_files->saveImage(m_plot->plot(), QStringLiteral("sweep.png")); });
    addAnalysisMenu(menu);
    menu->popup(m_plotWidget->mapToGlobal(pos));
}

// The views and error bars, then a trigger to set for each channel with a
// plateau found and a trigger level known.
void SweepPage::addAnalysisMenu(QMenu *menu)
{
    PlotMenu::addToggle(menu, tr("Error Bars"), m_plot->areErrorBarsShown(),
                        [this] { m_plot->setErrorBarsShown(!m_plot->areErrorBarsShown()); });
    const bool pulseHeights = m_plot->view() == SweepPlot::View::PulseHeights;
    PlotMenu::addToggle(menu, tr("Pulse Heights"), pulseHeights, [this, pulseHeights] {
        m_plot->setView(pulseHeights ? SweepPlot::View::Counts : SweepPlot::View::PulseHeights);
    });
    for (const Plateau &plateau : m_plot->plateaus()) {
        if (!plateau.hasSuggestion() || !m_writeTrigger)
            continue;
        const int channel = plateau.channel;
        const int level = plateau.suggestedTrigger();
        PlotMenu::addAction(menu, tr("Set Trigger %1 to %2 mV").arg(channel).arg(level),
                            [this, channel, level] { m_writeTrigger(channel, level); });
    }
}

void SweepPage::saveData()
{
    m_files->saveData(
        tr("sweep data"), QStringLiteral("output.txt"), tr("Nothing to save: the sweep holds no measured level"),
        [this] { return SweepTable::rowCount(m_run->levels()) > 0; },
        [this] { return SweepTable::fileBytes(m_run->levels()); },
        [this] { return PlotFiles::runMetadata(SweepTable::schema(), *m_run); });
}

void SweepPage::restoreChoices(const WindowChoices &choices)
{
    if (choices.sweepStart)
        m_startBox->setValue(*choices.sweepStart);
    if (choices.sweepStop)
        m_stopBox->setValue(*choices.sweepStop);
    if (choices.sweepStep)
        m_stepBox->setValue(*choices.sweepStep);
    for (int channel = 0; channel < Channels::count; ++channel) {
        if (choices.sweepChannelsShown[channel] == false)
            m_plot->setChannelShown(channel, false);
    }
    if (choices.sweepErrorBars == true)
        m_plot->setErrorBarsShown(true);
    if (choices.sweepPulseHeights == true)
        m_plot->setView(SweepPlot::View::PulseHeights);
}

void SweepPage::storeChoices(WindowChoices &choices) const
{
    choices.sweepStart = m_startBox->value();
    choices.sweepStop = m_stopBox->value();
    choices.sweepStep = m_stepBox->value();
    for (int channel = 0; channel < Channels::count; ++channel)
        choices.sweepChannelsShown[channel] = m_plot->isChannelShown(channel);
    choices.sweepErrorBars = m_plot->areErrorBarsShown();
    choices.sweepPulseHeights = m_plot->view() == SweepPlot::View::PulseHeights;
}
