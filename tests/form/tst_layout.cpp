#include "elidedprogressbar.h"
#include "form.h"
#include "logticks.h"
#include "statuslabel.h"

#include <QtTest>
#include <QtWidgets>
#include <qcustomplot.h>

// The main window as built: pages, controls and the three configured plots.
class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listRowsSwitchPages();
    void spinBoxes_data();
    void spinBoxes();
    void statusLineAndList();
    void referenceLabelLeavesTheWidthAlone();
    void channelPlots_data();
    void channelPlots();
    void axisTitles_data();
    void axisTitles();
    void histogramPlot();
    void topAndRightAxesFollow_data();
    void topAndRightAxesFollow();
    void sweepTickLabelsStateTheirValues_data();
    void sweepTickLabelsStateTheirValues();

    void textsAreWholeOrElided_data();
    void textsAreWholeOrElided();
    void progressGivesWayAtEveryWidth();
    void progressTextIsElidedWithTheWholeInTheTip();
    void firstSizeFitsTheScreen();
    void storedBoundaryKeepsThePageNames_data();
    void storedBoundaryKeepsThePageNames();

private:
    template<typename T>
    T *child(const char *name) const
    {
        T *widget = form->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

    QStringList cutTexts() const;
    void showLongestProgress();
    void showLongestRunReferences();

    Form *form = nullptr;
};

namespace {

// A screen of 960 x 600 logical pixels (1920 x 1200 that Qt scales by two, or
// 1024 x 600 less a panel), less a title bar and borders as window managers
// draw them.
const QSize smallWindow(960 - 16, 600 - 48);

// The whole text shows in the widget's tool tip, as it shows it when asked.
bool tipShowsWhole(QWidget *widget, const QString &text)
{
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &help);
    const bool whole = QToolTip::isVisible() && QToolTip::text() == text;
    QToolTip::hideText();
    return whole;
}

} // namespace

void LayoutTest::init()
{
    form = new Form;
}

void LayoutTest::cleanup()
{
    delete form;
    form = nullptr;
}

void LayoutTest::listRowsSwitchPages()
{
    auto *list = child<QListWidget>("listWidget");
    auto *pages = child<QStackedWidget>("stackedWidget");
    QCOMPARE(form->windowTitle(), QStringLiteral("Tavik Counter App"));
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pTime"));
    QCOMPARE(list->currentRow(), -1);

    const QStringList items { "General", "Counts vs Time", "Sweep", "Histogram" };
    const QStringList pageNames { "pGeneral", "pTime", "pSweep", "pHistogram" };
    QCOMPARE(list->count(), items.size());
    for (int row : { 0, 3, 2, 1, 0 }) {
        QCOMPARE(list->item(row)->text(), items[row]);
        QCOMPARE(list->item(row)->font().pointSize(), 20);
        list->setCurrentRow(row);
        QCOMPARE(pages->currentWidget()->objectName(), pageNames[row]);
    }
}

void LayoutTest::spinBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("value");

    QTest::newRow("time constant") << "sbTimeConstant" << 0.01 << 10.0 << 0.1 << 0.1;
    for (int channel = 0; channel < 4; ++channel) {
        const QString name = QStringLiteral("sbTrigger%1").arg(channel);
        QTest::newRow(qPrintable(name)) << name << 0.0 << 1200.0 << 10.0 << 100.0;
    }
    QTest::newRow("reference") << "sbReference" << 0.0 << 1200.0 << 10.0 << 0.0;
    QTest::newRow("sweep start") << "sbStartSweep" << 0.0 << 1200.0 << 10.0 << 0.0;
    QTest::newRow("sweep stop") << "sbStopSweep" << 0.0 << 1200.0 << 1.0 << 1000.0;
    QTest::newRow("sweep step") << "sbStepSweep" << 0.0 << 1200.0 << 1.0 << 10.0;
}

void LayoutTest::spinBoxes()
{
    QFETCH(QString, name);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(double, value);

    auto *box = form->findChild<QAbstractSpinBox *>(name);
    QVERIFY(box);
    QCOMPARE(box->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    if (auto *doubleBox = qobject_cast<QDoubleSpinBox *>(box)) {
        QCOMPARE(doubleBox->decimals(), 2);
        QCOMPARE(doubleBox->minimum(), minimum);
        QCOMPARE(doubleBox->maximum(), maximum);
        QCOMPARE(doubleBox->singleStep(), step);
        QCOMPARE(doubleBox->value(), value);
    } else {
        auto *intBox = qobject_cast<QSpinBox *>(box);
        QVERIFY(intBox);
        QCOMPARE(intBox->minimum(), int(minimum));
        QCOMPARE(intBox->maximum(), int(maximum));
        QCOMPARE(intBox->singleStep(), int(step));
        QCOMPARE(intBox->value(), int(value));
        QVERIFY(intBox->prefix().isEmpty() && intBox->suffix().isEmpty());
    }
}

void LayoutTest::statusLineAndList()
{
    auto *status = child<QLabel>("lbStatus");
    QCOMPARE(status->text(), QStringLiteral("Status:"));
    QCOMPARE(status->minimumHeight(), 23);
    QCOMPARE(status->maximumHeight(), 23);
    QVERIFY(status->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(status->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QCOMPARE(child<QListWidget>("listWidget")->maximumWidth(), 220);
    QCOMPARE(child<QGroupBox>("groupBox")->title(), QStringLiteral("Tavik Counter parameters"));
    QCOMPARE(child<QPushButton>("pbUpdateParams")->text(), QStringLiteral("Update"));

    form->resize(1400, 900);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(status->height(), 23);
    QVERIFY(child<QListWidget>("listWidget")->width() <= 220);
}

// The sweep page's reference label is as wide as the progress bar above it:
// its text never widens the pages, and so the window; it takes no height
// from the plot; and at the window's first size it is shown whole.
void LayoutTest::referenceLabelLeavesTheWidthAlone()
{
    auto *reference = child<QLabel>("lbReference");
    auto *pages = child<QWidget>("layoutWidget");
    child<QStackedWidget>("stackedWidget")->setCurrentWidget(child<QWidget>("pSweep"));
    form->resize(1400, 405);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));

    const QString firstText = reference->text();
    reference->clear();
    const int widthWithout = pages->minimumSizeHint().width();
    for (const QString &text : { firstText, QStringLiteral("Reference: -4095 mV") }) {
        reference->setText(text);
        QCOMPARE(pages->minimumSizeHint().width(), widthWithout);
    }
    reference->setText(firstText);
    QTRY_COMPARE(reference->height(), reference->sizeHint().height());
    QVERIFY2(reference->width() >= reference->fontMetrics().horizontalAdvance(firstText),
             qPrintable(QStringLiteral("%1 px for %2").arg(reference->width()).arg(firstText)));
}

void LayoutTest::channelPlots_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("legendSide");
    QTest::addColumn<bool>("logarithmic");
    QTest::addColumn<int>("plottables");

    QTest::newRow("counts") << "cpCounts" << int(Qt::AlignLeft) << false << 4;
    // The sweep's curves and their error bars, hidden until chosen.
    QTest::newRow("sweep") << "cpSweep" << int(Qt::AlignRight) << true << 8;
}

void LayoutTest::channelPlots()
{
    QFETCH(QString, name);
    QFETCH(int, legendSide);
    QFETCH(bool, logarithmic);
    QFETCH(int, plottables);

    auto *plot = form->findChild<QCustomPlot *>(name);
    QVERIFY(plot);
    const QList<QColor> colors { Qt::red, Qt::green, Qt::blue, Qt::magenta };
    QCOMPARE(plot->graphCount(), 4);
    QCOMPARE(plot->plottableCount(), plottables);
    for (int index = 4; index < plottables; ++index)
        QVERIFY(!plot->plottable(index)->visible());
    for (int channel = 0; channel < 4; ++channel) {
        QCPGraph *graph = plot->graph(channel);
        QCOMPARE(graph->name(), QStringLiteral("Channel %1").arg(channel));
        QCOMPARE(graph->pen().color(), colors[channel]);
        QCOMPARE(graph->pen().widthF(), 1.0);
        QCOMPARE(graph->pen().style(), Qt::SolidLine);
        QCOMPARE(graph->keyAxis(), plot->xAxis);
        QCOMPARE(graph->valueAxis(), plot->yAxis);
        QVERIFY(graph->data()->isEmpty());
    }

    // The legend sits above the curves' rectangle, at its left or right end,
    // where it covers none of them.
    QVERIFY(plot->legend->visible());
    form->resize(1000, 600);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    child<QListWidget>("listWidget")->setCurrentRow(name == QLatin1String("cpCounts") ? 1 : 2);
    QTRY_VERIFY(plot->isVisible());
    plot->replot();
    const QRect curves = plot->axisRect()->rect();
    const QRect legend = plot->legend->outerRect();
    QVERIFY(plot->legend->layout() != plot->axisRect()->insetLayout());
    QVERIFY2(legend.bottom() < curves.top(), qPrintable(QStringLiteral("%1 above %2").arg(legend.bottom()).arg(curves.top())));
    const QString where = QStringLiteral("legend %1 to %2, curves %3 to %4")
                              .arg(legend.left()).arg(legend.right()).arg(curves.left()).arg(curves.right());
    if (legendSide == Qt::AlignLeft)
        QVERIFY2(qAbs(legend.left() - curves.left()) < 10, qPrintable(where));
    else
        QVERIFY2(qAbs(legend.right() - curves.right()) < 10, qPrintable(where));
    QVERIFY2(legend.width() < curves.width(), qPrintable(where));
    QCOMPARE(plot->legend->brush().color(), QColor(200, 200, 200, 100));
    QCOMPARE(plot->legend->brush().style(), Qt::SolidPattern);

    QVERIFY(plot->xAxis2->visible() && plot->yAxis2->visible());
    QVERIFY(!plot->xAxis2->tickLabels() && !plot->yAxis2->tickLabels());
    // The wheel zooms and dragging pans; nothing on a plot is selected.
    QCOMPARE(plot->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);

    const QCPAxis::ScaleType scale = logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear;
    QCOMPARE(plot->yAxis->scaleType(), scale);
    QCOMPARE(plot->yAxis2->scaleType(), scale);
    if (logarithmic) {
        QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerLog>(plot->yAxis->ticker()));
        QCOMPARE(plot->yAxis->ticker(), plot->yAxis2->ticker());
        QCOMPARE(plot->yAxis->numberFormat(), QStringLiteral("eb"));
        QCOMPARE(plot->yAxis->numberPrecision(), 0);
        QVERIFY(plot->yAxis->grid()->subGridVisible());
    } else {
        auto timeTicker = qSharedPointerDynamicCast<QCPAxisTickerTime>(plot->xAxis->ticker());
        QVERIFY(timeTicker);
        QCOMPARE(timeTicker->timeFormat(), QStringLiteral("%h:%m:%s"));
        QCOMPARE(plot->yAxis->range(), QCPRange(-1.2, 1.2));
    }
}

void LayoutTest::axisTitles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keyTitle");
    QTest::addColumn<QString>("valueTitle");

    QTest::newRow("counts") << "cpCounts" << "Time since Start" << "Counts per second";
    QTest::newRow("sweep") << "cpSweep" << "Reference, mV" << "Counts per second";
    QTest::newRow("histogram") << "cpHistogram" << "" << "Counts";
}

// Every plot says what its axes measure; the histogram's bins are named on
// their axis by the channels they count, one tick for each bar and no other.
void LayoutTest::axisTitles()
{
    QFETCH(QString, name);
    QFETCH(QString, keyTitle);
    QFETCH(QString, valueTitle);
    auto *plot = form->findChild<QCustomPlot *>(name);
    QCOMPARE(plot->xAxis->label(), keyTitle);
    QCOMPARE(plot->yAxis->label(), valueTitle);
    if (name != QLatin1String("cpHistogram"))
        return;
    plot->replot();
    QCOMPARE(plot->xAxis->tickVector(), (QVector<double> { 1, 2, 3, 4 }));
    QCOMPARE(plot->xAxis->tickVectorLabels(),
             (QVector<QString> { "Channel 0 - 1", "Channel 1 - 2", "Channel 2 - 3", "Channel 3" }));
    plot->xAxis->setRange(0.5, 2.5);
    plot->replot();
    QCOMPARE(plot->xAxis->tickVector(), (QVector<double> { 1, 2 }));
}

void LayoutTest::histogramPlot()
{
    auto *plot = child<QCustomPlot>("cpHistogram");
    QCOMPARE(plot->graphCount(), 0);
    QCOMPARE(plot->plottableCount(), 1);
    auto *bars = qobject_cast<QCPBars *>(plot->plottable(0));
    QVERIFY(bars);
    QCOMPARE(bars->keyAxis(), plot->xAxis);
    QCOMPARE(bars->valueAxis(), plot->yAxis);
    QVERIFY(!bars->antialiased());
    QCOMPARE(bars->data()->size(), 4);
    double key = 1.0;
    for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it, ++key) {
        QCOMPARE(it->key, key);
        QCOMPARE(it->value, 0.0);
    }

    QCOMPARE(plot->xAxis->range(), QCPRange(0, 5));
    QCOMPARE(plot->yAxis->range(), QCPRange(0, 12.1));
    QVERIFY(!plot->xAxis->subTicks());
    QCOMPARE(plot->xAxis->tickLengthIn(), 0);
    QCOMPARE(plot->xAxis->tickLengthOut(), 4);
    QVERIFY(plot->xAxis->grid()->visible());
    QVERIFY(plot->yAxis->grid()->subGridVisible());
    QVERIFY(plot->xAxis2->visible() && plot->yAxis2->visible());
    QCOMPARE(plot->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
}

void LayoutTest::topAndRightAxesFollow_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("counts") << "cpCounts";
    QTest::newRow("sweep") << "cpSweep";
    QTest::newRow("histogram") << "cpHistogram";
}

void LayoutTest::topAndRightAxesFollow()
{
    QFETCH(QString, name);
    auto *plot = form->findChild<QCustomPlot *>(name);
    QVERIFY(plot);
    plot->xAxis->setRange(3, 42);
    plot->yAxis->setRange(1, 1000);
    QCOMPARE(plot->xAxis2->range(), QCPRange(3, 42));
    QCOMPARE(plot->yAxis2->range(), QCPRange(1, 1000));
}

void LayoutTest::sweepTickLabelsStateTheirValues_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QStringList>("powersOfTen"); // labels that must be there, as before

    QTest::newRow("over two decades") << 50.0 << 20000.0 << QStringList { "1e+02", "1e+03", "1e+04" };
    QTest::newRow("within a decade") << 1100.0 << 1900.0 << QStringList();
    QTest::newRow("about one decade") << 120.0 << 1100.0 << QStringList();
    QTest::newRow("just short of 1.6 decades") << 100.0 << 3900.0 << QStringList();
    QTest::newRow("just over 1.6 decades") << 1200.0 << 50000.0 << QStringList();
    QTest::newRow("under two decades") << 1200.0 << 100000.0 << QStringList { "1e+04", "1e+05" };
    QTest::newRow("one decade and a bit") << 1200.0 << 25000.0 << QStringList();
    QTest::newRow("one decade exactly") << 1000.0 << 10000.0 << QStringList { "1e+03", "1e+04" };
    QTest::newRow("small rates") << 0.05 << 0.4 << QStringList();
    QTest::newRow("many decades") << 0.5 << 5e9 << QStringList();
}

// However few decades the rates span, each label names its tick's value (the
// axis draws "1.25e+03" as 1.25 times ten to the third, "1e+03" as ten to the
// third), and labels are spread over the whole axis.
void LayoutTest::sweepTickLabelsStateTheirValues()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QStringList, powersOfTen);

    auto *plot = child<QCustomPlot>("cpSweep");
    plot->yAxis->setRange(lower, upper);
    plot->replot();
    QString why;
    QVERIFY2(tickLabelsStateTheirValues(plot->yAxis, &why), qPrintable(why));
    const QVector<QString> labels = plot->yAxis->tickVectorLabels();
    for (const QString &label : powersOfTen)
        QVERIFY2(labels.contains(label), qPrintable(label));
    QVERIFY2(ticksSpreadOverLogAxis(plot->yAxis, &why), qPrintable(why));
}

// Every text of the window's visible widgets that is cut: wider than the room
// its widget gives it, unless it is elided there with the whole text in its
// tool tip.
QStringList LayoutTest::cutTexts() const
{
    QStringList cut;
    auto report = [&cut](const QWidget *widget, const QString &text, int width, int room) {
        cut << QStringLiteral("%1 \"%2\": %3 px in %4").arg(widget->objectName(), text).arg(width).arg(room);
    };
    for (QLabel *label : form->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap())
            continue;
        if (auto *status = qobject_cast<StatusLabel *>(label)) {
            if (status->isElided() && tipShowsWhole(status, status->text()))
                continue;
        }
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
        const int width = label->fontMetrics().horizontalAdvance(label->text());
        if (width > room)
            report(label, label->text(), width, room);
    }
    for (QAbstractButton *button : form->findChildren<QAbstractButton *>()) {
        const int width = button->fontMetrics().horizontalAdvance(button->text());
        if (button->isVisible() && width > button->contentsRect().width())
            report(button, button->text(), width, button->contentsRect().width());
    }
    for (QGroupBox *box : form->findChildren<QGroupBox *>()) {
        const int width = box->fontMetrics().horizontalAdvance(box->title());
        if (box->isVisible() && width > box->contentsRect().width())
            report(box, box->title(), width, box->contentsRect().width());
    }
    auto *list = child<QListWidget>("listWidget");
    if (list->horizontalScrollBar()->isVisible())
        cut << QStringLiteral("listWidget scrolls sideways");
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        const int width = QFontMetrics(item->font()).horizontalAdvance(item->text());
        const QRect shown = list->visualItemRect(item);
        if (width > shown.width() || shown.right() >= list->viewport()->width())
            report(list, item->text(), width, list->viewport()->width());
    }
    for (QProgressBar *bar : form->findChildren<QProgressBar *>()) {
        if (!bar->isVisible() || !bar->isTextVisible())
            continue;
        auto *elided = qobject_cast<ElidedProgressBar *>(bar);
        const QString drawn = elided ? elided->shownText() : bar->text();
        const int width = bar->fontMetrics().horizontalAdvance(drawn);
        if (width > bar->contentsRect().width()) {
            report(bar, drawn, width, bar->contentsRect().width());
        } else if (drawn != bar->text() && !tipShowsWhole(bar, bar->text())) {
            cut << QStringLiteral("%1 \"%2\" elided without its whole text in a tool tip").arg(bar->objectName(), drawn);
        }
    }
    return cut;
}

// The longest text the sweep's progress shows: every millivolt from 0 to
// 1200 at a time constant of 10 s.
void LayoutTest::showLongestProgress()
{
    auto *progress = child<QProgressBar>("sweepProgress");
    progress->setRange(0, 1201);
    progress->setValue(1);
    progress->setFormat(QStringLiteral("Level 1 of 1201 (1200 mV), 4:00:12 left"));
}

// Beside the Start of counts and of the histogram, the longest of what a run
// says of its reference.
void LayoutTest::showLongestRunReferences()
{
    for (const char *name : { "lbCountsReference", "lbHistogramReference" }) {
        auto *label = child<QLabel>(name);
        label->setText(QStringLiteral("Reference: not known"));
        label->show();
    }
}

void LayoutTest::textsAreWholeOrElided_data()
{
    QTest::addColumn<QSize>("size"); // empty: the window's least size

    QTest::newRow("960 x 600 screen") << smallWindow;
    QTest::newRow("1024 x 600 screen") << QSize(1024 - 16, 600 - 48);
    QTest::newRow("least size") << QSize();
    QTest::newRow("first size on a large screen") << QSize(1178, 405);
    QTest::newRow("large screen") << QSize(1900, 1000);
}

// On every page, at any size the window may have, each text is shown whole,
// or elided with the whole of it in a tool tip: none is cut off. On a screen
// of 960 x 600 logical pixels the window fits at its least size.
void LayoutTest::textsAreWholeOrElided()
{
    QFETCH(QSize, size);

    showLongestRunReferences();
    const QSize least = form->minimumSizeHint();
    QVERIFY2(least.width() <= smallWindow.width() && least.height() <= smallWindow.height(),
             qPrintable(QStringLiteral("least size %1 x %2").arg(least.width()).arg(least.height())));
    form->resize(size.isEmpty() ? least : size);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    showLongestProgress();
    auto *list = child<QListWidget>("listWidget");
    for (int row = 0; row < list->count(); ++row) {
        list->setCurrentRow(row);
        QTest::qWait(20);
        const QStringList cut = cutTexts();
        QVERIFY2(cut.isEmpty(), qPrintable(list->item(row)->text() + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
    }
}

// Narrowed step by step from its first size to its least, the window keeps
// every text whole or elided with the whole in its tool tip: the page names
// shrink, the sweep's progress and reference move under its controls.
void LayoutTest::progressGivesWayAtEveryWidth()
{
    form->resize(1178, 405);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    child<QListWidget>("listWidget")->setCurrentRow(2);
    showLongestProgress();
    for (int width = 1178; width >= form->minimumSizeHint().width(); width -= 6) {
        form->resize(width, 405);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QStringList cut = cutTexts();
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 px: ").arg(width) + cut.join(QStringLiteral("; "))));
    }
}

// A progress text wider than the bar is drawn cut at its end, within the
// bar, and shows whole in the tool tip; the bar's text() is the whole text.
void LayoutTest::progressTextIsElidedWithTheWholeInTheTip()
{
    const QString whole = QStringLiteral("Level 1 of 1201 (1200 mV), 4:00:12 left");
    ElidedProgressBar bar;
    bar.setRange(0, 1201);
    bar.setValue(1);
    bar.setFormat(whole);
    bar.resize(bar.fontMetrics().horizontalAdvance(whole) / 2, 30);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(bar.text(), whole);
    QVERIFY(bar.isElided());
    QVERIFY(bar.shownText().endsWith(QChar(0x2026)));
    QVERIFY(whole.startsWith(bar.shownText().chopped(1)));
    QVERIFY(bar.fontMetrics().horizontalAdvance(bar.shownText()) <= bar.contentsRect().width());
    QVERIFY(tipShowsWhole(&bar, whole));

    bar.resize(bar.fontMetrics().horizontalAdvance(whole) * 2, 30);
    QVERIFY(!bar.isElided());
    QCOMPARE(bar.shownText(), whole);
}

// Where the window opens without a stored size: within the screen, frame and
// title bar included, and no narrower than it can be.
void LayoutTest::firstSizeFitsTheScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (screen.width() < smallWindow.width() || screen.height() < smallWindow.height())
        QSKIP("a screen smaller than the window is made for");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTRY_VERIFY2(screen.contains(form->frameGeometry()),
                 qPrintable(QStringLiteral("%1 x %2 on %3 x %4").arg(form->frameGeometry().width())
                                .arg(form->frameGeometry().height()).arg(screen.width()).arg(screen.height())));
    QVERIFY(form->width() >= form->minimumSizeHint().width());
    const QStringList cut = cutTexts();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void LayoutTest::storedBoundaryKeepsThePageNames_data()
{
    QTest::addColumn<int>("listWidth");
    QTest::addColumn<bool>("restoredAsIs");

    QTest::newRow("list collapsed") << 0 << false;
    QTest::newRow("list squeezed") << 30 << false;
    QTest::newRow("list narrowed") << 150 << true;
    QTest::newRow("list at its widest") << 220 << true;
}

// A boundary beside the page list, stored at the last close with the
// window's size, comes back as it was unless the list would then cut the
// names of the pages: it is then as narrow as they allow.
void LayoutTest::storedBoundaryKeepsThePageNames()
{
    QFETCH(int, listWidth);
    QFETCH(bool, restoredAsIs);

    QTemporaryDir settingsDir;
    QVERIFY(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    const QMargins margins = form->layout()->contentsMargins();
    const int pagesWidth = smallWindow.width() - margins.left() - margins.right()
                           - child<QSplitter>("splitter")->handleWidth() - listWidth;
    {
        QSettings settings(QStringLiteral("Morvida"), QStringLiteral("Kestrava_Calibration"));
        settings.setValue(QStringLiteral("Window/Size"), smallWindow);
        settings.setValue(QStringLiteral("Window/SplitterSizes"), QVariantList { listWidth, pagesWidth });
    }
    delete form;
    form = new Form;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto *list = child<QListWidget>("listWidget");
    if (restoredAsIs) {
        // A screen narrower than the window was leaves no room for it.
        if (form->width() != smallWindow.width())
            QSKIP("the screen has no room for the window stored");
        QCOMPARE(list->width(), listWidth);
    } else {
        QCOMPARE(list->width(), list->minimumSizeHint().width());
    }
    const QStringList cut = cutTexts();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
