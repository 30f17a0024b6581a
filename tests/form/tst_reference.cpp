#include "countsrun.h"
#include "fakeunit.h"
#include "form.h"
#include "histogramrun.h"
#include "measurementprobe.h"
#include "sweeprun.h"

#include <QtTest>
#include <QtWidgets>


// The reference level in view: the General page's Reference box, written as
// the trigger boxes are, the level this window last set beside it and on the
// Sweep page, and the reference a counts or histogram run says it measures at.
class ReferenceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boxWritesTheReferenceWhenLeft_data();
    void boxWritesTheReferenceWhenLeft();
    void referenceRefusedLateIsNotTheOneSet();
    void sweepLeavesItsLastLevelInView();
    void runsSayTheReferenceTheyMeasureAt_data();
    void runsSayTheReferenceTheyMeasureAt();
    void referenceRefusedLateAfterACountsRunStarted();

private:
    QSpinBox *referenceBox() const { return probe->spinBox("sbReference"); }
    QString generalText() const { return probe->widget<QLabel>("lbGeneralReference")->text(); }
    QString sweepText() const { return probe->widget<QLabel>("lbReference")->text(); }
    // The reference box left at millivolts, as the operator leaves it.
    void leaveReferenceBoxAt(int millivolts);

    Form *form = nullptr;
    MeasurementProbe *probe = nullptr;
};

namespace {

const QString notSet = QStringLiteral("Reference: not set by this window");

} // namespace

void ReferenceTest::init()
{
    form = new Form;
    probe = new MeasurementProbe(*form);
}

void ReferenceTest::cleanup()
{
    delete probe;
    probe = nullptr;
    delete form;
    form = nullptr;
}

void ReferenceTest::leaveReferenceBoxAt(int millivolts)
{
    form->show();
    QApplication::setActiveWindow(form);
    QVERIFY(QTest::qWaitForWindowActive(form));
    probe->pageList()->setCurrentRow(0);
    QSpinBox *box = referenceBox();
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->selectAll();
    QTest::keyClicks(box, QString::number(millivolts));
    QTest::keyClick(box, Qt::Key_Tab);
    QVERIFY(!box->hasFocus());
}

void ReferenceTest::boxWritesTheReferenceWhenLeft_data()
{
    QTest::addColumn<QString>("dacReply"); // "none": no unit listens
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("shown");

    const QString query = QStringLiteral("Query: \"DAC 15,0.5\", Status: ");
    QTest::newRow("taken") << "OK" << query + "OK" << "Reference: 500 mV";
    QTest::newRow("no answer, as a unit need not answer") << "" << query + "OK" << "Reference: 500 mV";
    QTest::newRow("refused") << "ERR\r\n"
                             << query + "Error (the control unit at 127.0.0.1 answered \"ERR\" to \"DAC 15,0.5\")"
                             << notSet;
    QTest::newRow("no unit") << "none"
                             << query + "Error (the control unit at 127.0.0.1 cannot be reached: Connection refused)"
                             << notSet;
}

// The box writes "DAC 15,level" as the sweep does, once, when it is left,
// and the status line says how it went, as for a trigger level; the label
// beside it shows the level set, and the Sweep page's too.
void ReferenceTest::boxWritesTheReferenceWhenLeft()
{
    QFETCH(QString, dacReply);
    QFETCH(QString, status);
    QFETCH(QString, shown);
    std::unique_ptr<FakeUnit> unit;
    if (dacReply != QLatin1String("none")) {
        unit.reset(new FakeUnit);
        unit->setReply("DAC", dacReply.toLatin1());
    }
    QCOMPARE(referenceBox()->minimum(), 0);
    QCOMPARE(referenceBox()->maximum(), 1200);
    QCOMPARE(generalText(), notSet);
    QCOMPARE(sweepText(), notSet);

    leaveReferenceBoxAt(500);

    if (unit)
        QCOMPARE(unit->commands(), QList<QByteArray> { "DAC 15,0.5" });
    QCOMPARE(probe->status(), status);
    QCOMPARE(generalText(), shown);
    QCOMPARE(sweepText(), shown);
}

// A refusal that comes after the wait is read soon after it, and the level
// before stays the one set.
void ReferenceTest::referenceRefusedLateIsNotTheOneSet()
{
    FakeUnit unit;
    unit.setReplies("DAC", { FakeUnit::scripted("OK"), FakeUnit::scripted("ERR\r\n", Wire::longReplyWaitMs + 100) });
    leaveReferenceBoxAt(200);
    QCOMPARE(generalText(), QStringLiteral("Reference: 200 mV"));

    leaveReferenceBoxAt(500);
    QCOMPARE(probe->status(), QStringLiteral("Query: \"DAC 15,0.5\", Status: OK"));
    QCOMPARE(generalText(), QStringLiteral("Reference: 500 mV"));
    QTRY_COMPARE_WITH_TIMEOUT(probe->status(),
                              QStringLiteral("Query: \"DAC 15,0.5\", Status: Error (the control unit at 127.0.0.1 "
                                             "answered \"ERR\" to \"DAC 15,0.5\" after its wait)"),
                              3000);
    QCOMPARE(generalText(), QStringLiteral("Reference: 200 mV"));
    QCOMPARE(sweepText(), QStringLiteral("Reference: 200 mV"));
    QCOMPARE(referenceBox()->value(), 200);
}

// The sweep leaves the reference at its last level: the General page shows
// it, in the label and the box, and the box sets it back.
void ReferenceTest::sweepLeavesItsLastLevelInView()
{
    FakeUnit unit;
    unit.setReply("DAC", QByteArray("OK"));
    unit.setReplies("DATA?", FakeUnit::distinctDataReplies(10, 0.1, 100, 60, 25, 5));
    QSignalSpy finished(form->findChild<SweepRun *>(), &MeasurementRun::finished);
    probe->setSweepLevels(0, 30, 10);
    probe->start(Measurement::Sweep, 0.1);
    QVERIFY(finished.wait(3000));
    QCOMPARE(generalText(), QStringLiteral("Reference: 20 mV"));
    QCOMPARE(sweepText(), QStringLiteral("Reference: 20 mV"));
    QCOMPARE(referenceBox()->value(), 20);

    unit.clearCommands();
    leaveReferenceBoxAt(0);
    QCOMPARE(unit.commands(), QList<QByteArray> { "DAC 15,0" });
    QCOMPARE(generalText(), QStringLiteral("Reference: 0 mV"));
    QCOMPARE(sweepText(), QStringLiteral("Reference: 0 mV"));
}

void ReferenceTest::runsSayTheReferenceTheyMeasureAt_data()
{
    QTest::addColumn<Measurement>("measurement");
    QTest::addColumn<int>("reference"); // -1: not set by this window
    QTest::addColumn<QString>("shown");  // empty: nothing said

    for (const Measurement measurement : { Measurement::Counts, Measurement::Histogram }) {
        const char *name = measurement == Measurement::Counts ? "counts" : "histogram";
        QTest::addRow("%s, not set by this window", name) << measurement << -1 << QString();
        QTest::addRow("%s, at 0 mV", name) << measurement << 0 << QString();
        QTest::addRow("%s, at 500 mV", name) << measurement << 500 << QStringLiteral("Reference: 500 mV");
    }
}

// Beside its Start, a run says at which reference it measures when that may
// be other than 0; the status line says what it always said.
void ReferenceTest::runsSayTheReferenceTheyMeasureAt()
{
    QFETCH(Measurement, measurement);
    QFETCH(int, reference);
    QFETCH(QString, shown);
    FakeUnit unit;
    unit.setReply("DAC", QByteArray("OK"));
    unit.setReply("START", QByteArray("OK"));
    if (reference >= 0)
        leaveReferenceBoxAt(reference);
    const bool counts = measurement == Measurement::Counts;
    QLabel *label = probe->widget<QLabel>(counts ? "lbCountsReference" : "lbHistogramReference");
    MeasurementRun *run = counts ? static_cast<MeasurementRun *>(form->findChild<CountsRun *>())
                                 : form->findChild<HistogramRun *>();
    QVERIFY(label->isHidden());

    probe->pageList()->setCurrentRow(counts ? 1 : 3);
    probe->start(measurement, 0.1);
    QVERIFY(run->isRunning());
    QCOMPARE(probe->status(), QStringLiteral("Started: first reading in 0.12 s"));
    QCOMPARE(label->isVisible(), !shown.isEmpty());
    QCOMPARE(label->text(), shown);
    QCOMPARE(run->referenceAtStart(), reference < 0 ? std::optional<int>() : std::optional<int>(reference));
    probe->stop(measurement);
    // The run on screen keeps saying where it was measured.
    QCOMPARE(label->text(), shown);
}

// A reference refused after its wait, read once a counts run has started:
// neither the label beside Start nor the run's record may keep saying the run
// measures at the level the unit refused.
void ReferenceTest::referenceRefusedLateAfterACountsRunStarted()
{
    FakeUnit unit;
    unit.setReplies("DAC", { FakeUnit::scripted("ERR\r\n", Wire::longReplyWaitMs + 100) });
    // The unit answers in order: the START's OK after the DAC's ERR.
    unit.setReplies("START", { FakeUnit::scripted("OK", 300) });
    leaveReferenceBoxAt(500);
    QCOMPARE(generalText(), QStringLiteral("Reference: 500 mV"));

    QLabel *label = probe->widget<QLabel>("lbCountsReference");
    CountsRun *run = form->findChild<CountsRun *>();
    probe->pageList()->setCurrentRow(1);
    probe->start(Measurement::Counts, 0.1);
    QVERIFY(run->isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(generalText(), notSet, 3000);
    const bool recordSays500 = run->record().referenceKnown && run->record().reference == 500;
    const QString shown = label->isVisible() ? label->text() : QString();
    probe->stop(Measurement::Counts);
    QVERIFY2(shown != QStringLiteral("Reference: 500 mV") && !recordSays500,
             qPrintable(QStringLiteral("beside Start: \"%1\"; the record's referenceAtStart is 500 mV: %2")
                            .arg(shown, recordSays500 ? QStringLiteral("yes") : QStringLiteral("no"))));
}

QTEST_MAIN(ReferenceTest)
#include "tst_reference.moc"
