#include "form.h"
#include "controlunitlink.h"
#include "countspage.h"
#include "countsrun.h"
#include "generalpage.h"
#include "histogrampage.h"
#include "histogramrun.h"
#include "plotfiles.h"
#include "runstatus.h"
#include "screenfit.h"
#include "sweeppage.h"
#include "sweeprun.h"
#include "ui_form.h"
#include "windowchoices.h"

#include <QCloseEvent>
#include <QDebug>
#include <QMessageBox>

#include <algorithm>
#include <cstdlib>

Form::Form(QWidget *parent)
    : QWidget(parent),
      ui(new Ui_Form),
      m_link(new ControlUnitLink(this)),
      m_counter(m_link)
{
    ui->setupUi(this);
    ui->lbStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_files.reset(new PlotFiles(this, ui->lbStatus));
    m_screenFit = new ScreenFit(this);

    m_generalPage = new GeneralPage(ui->pGeneral, ui->lbStatus, m_link, &m_counter, this);
    connect(ui->pbUpdateParams, &QPushButton::clicked, this, &Form::updateParams);
    m_runStatus.reset(new RunStatus(m_generalPage, ui->lbStatus, ui->listWidget));
    m_countsPage = new CountsPage(*ui, &m_counter, m_runStatus.get(), m_files.get(), this);
    m_sweepPage = new SweepPage(*ui, &m_counter, m_runStatus.get(), m_files.get(), this);
    m_sweepPage->setTriggerWriter(
        [this](int channel, int millivolts) { m_generalPage->writeTriggerLevel(channel, millivolts); });
    m_histogramPage = new HistogramPage(*ui, &m_counter, m_runStatus.get(), m_files.get(), this);
    // Whichever run finds the counter restarted, the General page shows what it now holds.
    for (MeasurementRun *run : std::initializer_list<MeasurementRun *> { m_countsPage->run(), m_sweepPage->run(),
                                                                         m_histogramPage->run() })
        connect(run, &MeasurementRun::counterRestarted, this,
                [this](const CounterRestart &restart) { m_runStatus->showCounterRestart(restart); });
    connectReferenceViews();

    fitFirstSize();
    restoreChoices();
}

// The pages go first, while the widgets they point to are still there.
Form::~Form()
{
    delete m_histogramPage;
    delete m_sweepPage;
    delete m_countsPage;
    delete m_generalPage;
    delete ui;
}

// Whatever sets the reference, the General box, a sweep's level or a refusal
// that came late, both pages that show it show it anew.
void Form::connectReferenceViews()
{
    connect(m_generalPage, &GeneralPage::referenceWritten, this, &Form::showReference);
    SweepRun *sweep = m_sweepPage->run();
    connect(sweep, &SweepRun::referenceSet, this, &Form::showReference);
    connect(sweep, &SweepRun::levelMeasured, this, &Form::showReference);
    connect(m_link, &ControlUnitLink::lateRefusal, this, &Form::showReference);
}

void Form::showReference()
{
    m_generalPage->showReference();
    m_sweepPage->showReference();
}

// The window opens wide enough for the whole page list beside the sweep's
// controls and the full text of its progress.
void Form::fitFirstSize()
{
    // The sizes of the controls are known once their style sheets apply. The
    // pages are hidden, so their layouts and the stack are told of the change.
    ensurePolished();
    for (QLayout *layout : findChildren<QLayout *>())
        layout->invalidate();
    for (QWidget *page : std::initializer_list<QWidget *> { ui->pGeneral, ui->pTime, ui->pSweep, ui->pHistogram,
                                                            ui->stackedWidget })
        page->updateGeometry();

    const QMargins margins = layout()->contentsMargins();
    const int listWidth = ui->listWidget->maximumWidth();
    const int pagesWidth = ui->layoutWidget->minimumSizeHint().width() + m_sweepPage->progressWidth();
    const int wanted = margins.left() + listWidth + ui->splitter->handleWidth() + pagesWidth + margins.right();
    // On a small screen, within the screen with the window's frame.
    resize(m_screenFit->fitted(QSize(std::max(width(), wanted), height())));
    ui->splitter->setSizes({ listWidth, width() - margins.left() - margins.right() - listWidth });
}

// What the operator left set up last time, where it can still be trusted.
void Form::restoreChoices()
{
    const WindowChoices choices = WindowChoices::read();
    m_sweepPage->restoreChoices(choices);
    // A window stored larger than the screen now has room for (it grew there,
    // or the screen is smaller) opens as large as the screen allows.
    if (choices.windowSize)
        m_screenFit->resize(*choices.windowSize);
    if (choices.splitterSizes)
        ui->splitter->setSizes(*choices.splitterSizes);
    m_countsPage->restoreChoices(choices);
    m_histogramPage->restoreChoices(choices);
    m_files->setSaveFolder(choices.saveFolder);
}

void Form::storeChoices() const
{
    WindowChoices choices;
    m_sweepPage->storeChoices(choices);
    // A maximised or full-screen window keeps the size it had before.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        choices.windowSize = size();
    choices.splitterSizes = ui->splitter->sizes();
    m_countsPage->storeChoices(choices);
    m_histogramPage->storeChoices(choices);
    choices.saveFolder = m_files->saveFolder();
    choices.write();
}

void Form::closeEvent(QCloseEvent *event)
{
    storeChoices();
    m_files->closeRecord();
    QWidget::closeEvent(event);
}

void Form::setAddress(const QHostAddress &address)
{
    qDebug() << address;
    if (address.isNull()) {
        QMessageBox::critical(this, tr("Error"), tr("Wrong Tcp/Ip Address. Application will be close."),
                              QMessageBox::Ok);
        std::exit(1);
    }
    m_link->setAddress(address);
}

bool Form::isSocketReady()
{
    return m_link->isSocketReady();
}

bool Form::initialize()
{
    return m_link->initialize();
}

QString Form::tcpIpQuery(QString command, int waitMs, bool *ok)
{
    const Exchange reply = m_link->exchange(command, waitMs);
    if (ok)
        *ok = reply.linkUp();
    return reply.text;
}

void Form::setDacValue(int channel, double value)
{
    m_generalPage->setDacValue(channel, value);
}

void Form::updateParams()
{
    m_generalPage->updateParameters();
}

void Form::on_pbStartTime_clicked()
{
    m_countsPage->start();
}

void Form::on_pbStopTime_clicked()
{
    m_countsPage->stop();
}

void Form::on_pbStartSweep_clicked()
{
    m_sweepPage->start();
}

void Form::on_pbStopSweep_clicked()
{
    m_sweepPage->stop();
}

void Form::on_pbHistogramReset_clicked()
{
    m_histogramPage->reset();
}

void Form::on_pbHistogramStart_clicked()
{
    m_histogramPage->start();
}

void Form::on_pbHistogramStop_clicked()
{
    m_histogramPage->stop();
}
