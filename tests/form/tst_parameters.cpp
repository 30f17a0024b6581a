#include "fakeunit.h"
#include "form.h"

#include <QtTest>
#include <QtWidgets>

// The General page: reading the counter parameters with "Update" and writing a
// trigger level when the operator leaves its box.
class ParametersTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Each _data function fills a table, and the test function of the same name runs once for each
    // of its rows.
    void updateReadsParameters_data();
    void updateReadsParameters();
    void updateButtonRunsUpdateOnce();
    void updateWithoutUsableReply_data();
    void updateWithoutUsableReply();
    void updateLeavesWhatTheReplyLacks_data();
    void updateLeavesWhatTheReplyLacks();

    void triggerBoxSendsOnEditingFinished_data();
    void triggerBoxSendsOnEditingFinished();
    void valueChangesSendNothing();
    void tabbingOutUnchangedStillSends();
    void dacWithoutReplyIsOk();
    void dacWithLinkDownShowsError();
    void dacRefusedLateShowsError_data();
    void dacRefusedLateShowsError();
    void destroyingWithFocusInTriggerBoxSendsNothing();

    void typedNumbersReadThePointAsDecimal_data();
    void typedNumbersReadThePointAsDecimal();

private:
    QSpinBox *triggerBox(int channel) const;
    QList<int> triggerValues() const;
    void showAndActivate();

    // Made anew by init for every test function and deleted by cleanup; the locale test deletes it
    // and builds another under a new default locale.
    Form *form = nullptr;
};

void ParametersTest::init()
{
    form = new Form;
    // Every test talks to the local host, which is why each status text expected below names
    // 127.0.0.1.
    form->setAddress(QHostAddress(QHostAddress::LocalHost));
}

void ParametersTest::cleanup()
{
    delete form;
    form = nullptr;
    // Undoes the QLocale::setDefault of the locale test, so the next test's widgets are made under
    // the system locale again.
    QLocale::setDefault(QLocale::system());
}

QSpinBox *ParametersTest::triggerBox(int channel) const
{
    // Finds the box by object name, sbTrigger0 to sbTrigger3. findChild gives nullptr for any
    // other channel, which the callers dereference.
    return form->findChild<QSpinBox *>(QStringLiteral("sbTrigger%1").arg(channel));
}

QList<int> ParametersTest::triggerValues() const
{
    QList<int> values;
    // Reads all four boxes in channel order, so that one comparison with a four-element list
    // checks every channel at once.
    for (int channel = 0; channel < 4; ++channel)
        values << triggerBox(channel)->value();
    return values;
}

void ParametersTest::showAndActivate()
{
    form->show();
    QApplication::setActiveWindow(form);
    // hasFocus is true only inside the active window, so the focus tests need this wait. A QVERIFY
    // here marks the test failed but returns only from this helper, not from the test.
    QVERIFY(QTest::qWaitForWindowActive(form));
}

void ParametersTest::updateReadsParameters_data()
{
    // reply is sent as raw bytes; levels are the millivolts the boxes must show afterwards.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("timeConstant");
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QString>("limited"); // the parameters the boxes cannot hold

    // Volts become millivolts: 0.25 gives 250 and 1.2 gives 1200, while 0 stays 0.
    QTest::newRow("typical") << QByteArray(R"({"TimeConst":0.5,"Ref0":0.25,"Ref1":0.3,"Ref2":0,"Ref3":1.2})") << 0.5
                             << QList<int>{ 250, 300, 0, 1200 } << QString();
    // Rounded to the nearest millivolt: 0.0625 V is 62.5 mV and becomes 63, 0.0624 V becomes 62,
    // 0.0005 V becomes 1 and 0.9995 V becomes 1000.
    QTest::newRow("half a millivolt rounds up")
        << QByteArray(R"({"TimeConst":1,"Ref0":0.0625,"Ref1":0.0624,"Ref2":0.0005,"Ref3":0.9995})") << 1.0
        << QList<int>{ 63, 62, 1, 1000 } << QString();
    // As the expected values show, the trigger boxes span 0 to 1200 mV and the time-constant box
    // stops at 10. So 20 s shows as 10, 2 V as 1200 and -0.1 or -5 V as 0. 2147483.647 V is
    // 2147483647 mV, still an int, and is clamped too. The names are listed in reply order.
    QTest::newRow("limited by the boxes")
        << QByteArray(R"({"TimeConst":20,"Ref0":2,"Ref1":-0.1,"Ref2":2147483.647,"Ref3":-5})") << 10.0
        << QList<int>{ 1200, 0, 1200, 0 }
        << QStringLiteral("TimeConst, Ref0, Ref1, Ref2, Ref3");
    // An object with trigger levels is the reply, whatever else it holds.
    QTest::newRow("counts among further members")
        << QByteArray(R"({"TimeConst":0.5,"Ref0":0.25,"Ref1":0.3,"Ref2":0,"Ref3":1.2,"Channel0":0,"Channel1":0,"Channel2":0,"Channel3":0})")
        << 0.5 << QList<int>{ 250, 300, 0, 1200 } << QString();
    // What comes ahead of the object belongs to no reply.
    QTest::newRow("late answer to an earlier command ahead")
        << QByteArray("DONE\r\n" R"({"TimeConst":0.5,"Ref0":0.25,"Ref1":0.3,"Ref2":0,"Ref3":1.2})") << 0.5
        << QList<int>{ 250, 300, 0, 1200 } << QString();
    // A single zero byte before the object is passed over, like the text ahead of it in the row
    // above.
    QTest::newRow("zero byte ahead")
        << QByteArray(1, '\0') + R"({"TimeConst":0.5,"Ref0":0.25,"Ref1":0.3,"Ref2":0,"Ref3":1.2})" << 0.5
        << QList<int>{ 250, 300, 0, 1200 } << QString();
    // The members come in any order and line ends surround the object; the levels are still
    // assigned by name, not by position.
    QTest::newRow("time constant keeps two decimals")
        << QByteArray("\r\n{\"Ref3\":0.7,\"TimeConst\":0.123,\"Ref2\":0.6,\"Ref1\":0.5,\"Ref0\":0.4}\r\n") << 0.12
        << QList<int>{ 400, 500, 600, 700 } << QString();
}

void ParametersTest::updateReadsParameters()
{
    QFETCH(QByteArray, reply);
    QFETCH(double, timeConstant);
    QFETCH(QList<int>, levels);
    QFETCH(QString, limited);

    FakeUnit unit;
    // Only the query gets this reply; the commands checked below show it goes out with "\r\n"
    // appended.
    unit.setReply("PARAMS?", reply);
    auto *status = form->findChild<QLabel *>(QStringLiteral("lbStatus"));

    // The debug line is expected as well as silenced, so updateParams must print it.
    QTest::ignoreMessage(QtDebugMsg, "Update params");
    form->updateParams();

    QCOMPARE(form->findChild<QDoubleSpinBox *>(QStringLiteral("sbTimeConstant"))->value(), timeConstant);
    QCOMPARE(triggerValues(), levels);
    QString expected = QStringLiteral("Parameters read from the control unit at 127.0.0.1");
    // An empty limited means every value fitted; otherwise the clamped names follow the sentence
    // after a semicolon.
    if (!limited.isEmpty())
        expected += QStringLiteral("; outside the boxes' range, shown at their limit: ") + limited;
    QCOMPARE(status->text(), expected);
    // Setting the boxes from the program writes nothing back to the unit.
    form->tcpIpQuery(QStringLiteral("DATA?"), 1000);
    // DATA? appears exactly as tcpIpQuery was given it. Had filling the boxes emitted
    // editingFinished, a DAC command would stand between the two entries.
    QCOMPARE(unit.commands(), (QList<QByteArray>{ "PARAMS?\r\n", "DATA?" }));
}

void ParametersTest::updateButtonRunsUpdateOnce()
{
    FakeUnit unit;
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("pbUpdateParams")), Qt::LeftButton);
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("pbUpdateParams")), Qt::LeftButton);
    // Two clicks give two queries, no more: the button runs updateParams once per click.
    QCOMPARE(unit.commands(), (QList<QByteArray>{ "PARAMS?\r\n", "PARAMS?\r\n" }));
    // The level read on the second click has reached box 3.
    QCOMPARE(triggerBox(3)->value(), 1200);
}

void ParametersTest::updateWithoutUsableReply_data()
{
    QTest::addColumn<bool>("unitListens");
    QTest::addColumn<FakeUnit::Reply>("reply");
    QTest::addColumn<QString>("status");

    const QString prefix = QStringLiteral("Update failed: ");
    // No FakeUnit is made for this row, so nothing listens and the connection is refused.
    QTest::newRow("nothing listening") << false << FakeUnit::Reply()
                                       << prefix + "the control unit at 127.0.0.1 cannot be reached: Connection refused";
    // The unit takes the query but never answers, and updateParams gives up after its 50 ms wait.
    QTest::newRow("no reply") << true << FakeUnit::Reply()
                              << prefix + "no reply from the control unit at 127.0.0.1 within 50 ms";
    // An answer that arrives after the wait is reported the same way as no answer at all.
    QTest::newRow("reply later than the wait")
        << true << FakeUnit::scripted(R"({"TimeConst":0.5,"Ref0":0.25})", 200)
        << prefix + "no reply from the control unit at 127.0.0.1 within 50 ms";
    // A reply that starts in time but is not whole within 50 ms is called incomplete, not missing.
    QTest::newRow("second part later than the wait")
        << true << FakeUnit::scripted(R"({"TimeConst":0.5,"Ref0":0.25})", 0, 12, 200)
        << prefix + "the reply of the control unit at 127.0.0.1 was incomplete after 50 ms";
    FakeUnit::Reply closing;
    closing.closeAfter = true;
    // A unit that closes the connection is told apart from one that stays silent.
    QTest::newRow("connection closed") << true << closing
                                       << prefix + "the control unit at 127.0.0.1 closed the connection without a reply";
    QTest::newRow("not JSON") << true << FakeUnit::scripted("ERROR")
                              << prefix + "the reply is not valid JSON (control unit at 127.0.0.1)";
    // Valid JSON that is an array rather than an object gets its own message.
    QTest::newRow("array") << true << FakeUnit::scripted(R"([0.5,0.25])")
                           << prefix + "the reply is not a JSON object (control unit at 127.0.0.1)";
    QTest::newRow("U+00E9 in a string") << true << FakeUnit::scripted("{\"Unit\":\"caf\xc3\xa9\",\"Ref0\":0.25}")
                                        << prefix + "the reply is not valid JSON (control unit at 127.0.0.1)";
    // Members that are present but strings, a bool or null, plus unknown ones, count as no
    // parameters at all.
    QTest::newRow("no parameter in it")
        << true << FakeUnit::scripted(R"({"TimeConst":"2","Ref0":"0.5","Ref1":true,"Ref3":null,"Extra":[1]})")
        << prefix + "the reply holds no parameters (control unit at 127.0.0.1)";
    // A zero byte inside the object makes the whole reply unusable, unlike one ahead of it.
    QTest::newRow("zero byte inside") << true << FakeUnit::scripted(QByteArray(R"({"Ref0")") + '\0' + ":0.25}")
                                      << prefix + "the reply is not valid JSON (control unit at 127.0.0.1)";
}

void ParametersTest::updateWithoutUsableReply()
{
    QFETCH(bool, unitListens);
    QFETCH(FakeUnit::Reply, reply);
    QFETCH(QString, status);

    // With unitListens false the pointer stays null, so no port is open for this row.
    QScopedPointer<FakeUnit> unit(unitListens ? new FakeUnit : nullptr);
    if (unit)
        unit->setReply("PARAMS?", reply);
    auto *timeConstant = form->findChild<QDoubleSpinBox *>(QStringLiteral("sbTimeConstant"));
    // Known values are set before the update, so the checks after it show that a failed update
    // changes no box.
    timeConstant->setValue(2.5);
    const QList<int> levels { 10, 20, 30, 40 };
    for (int channel = 0; channel < 4; ++channel)
        triggerBox(channel)->setValue(levels[channel]);

    form->updateParams();

    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(), status);
    QCOMPARE(timeConstant->value(), 2.5);
    QCOMPARE(triggerValues(), levels);
}

void ParametersTest::updateLeavesWhatTheReplyLacks_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("timeConstant");
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QString>("lacking");   // what the status line says of it

    const QString noNumber = QStringLiteral("; the reply holds no number for ");
    // The test function sets the boxes to 2.5 s and to 10, 20, 30 and 40 mV first. Without
    // TimeConst only the time constant keeps its value.
    QTest::newRow("no TimeConst") << QByteArray(R"({"Ref0":0.1,"Ref1":0.2,"Ref2":0.3,"Ref3":0.4})") << 2.5
                                  << QList<int>{ 100, 200, 300, 400 } << noNumber + "TimeConst";
    QTest::newRow("Ref0 alone") << QByteArray(R"({"Ref0":0.25})") << 2.5 << QList<int>{ 250, 20, 30, 40 }
                                << noNumber + "TimeConst, Ref1, Ref2, Ref3";
    // Only Ref2 is a number here. The strings "2" and "0.5" are not converted, so those boxes keep
    // 2.5 s, 10, 20 and 40 mV.
    QTest::newRow("members that are no numbers")
        << QByteArray(R"({"TimeConst":"2","Ref0":"0.5","Ref1":true,"Ref2":0.3,"Ref3":null})") << 2.5
        << QList<int>{ 10, 20, 300, 40 } << noNumber + "TimeConst, Ref0, Ref1, Ref3";
    // 1e300 V, -1e300 V and 3e6 V (3e9 mV, above 2147483647) do not fit an int of millivolts.
    // Their boxes keep 10, 20 and 30 and are named apart from clamped values; Ref3 still gives
    // 400.
    QTest::newRow("levels beyond any count")
        << QByteArray(R"({"TimeConst":0.5,"Ref0":1e300,"Ref1":-1e300,"Ref2":3e6,"Ref3":0.4})") << 0.5
        << QList<int>{ 10, 20, 30, 400 } << "; the reply holds levels out of range: Ref0, Ref1, Ref2";
}

// Nothing the unit did not send: a box whose member is missing or not a number
// keeps its value (so leaving it writes back that value, not an invented 0), and
// the status line names what the reply lacked.
void ParametersTest::updateLeavesWhatTheReplyLacks()
{
    QFETCH(QByteArray, reply);
    QFETCH(double, timeConstant);
    QFETCH(QList<int>, levels);
    QFETCH(QString, lacking);

    FakeUnit unit;
    unit.setReply("PARAMS?", reply);
    form->findChild<QDoubleSpinBox *>(QStringLiteral("sbTimeConstant"))->setValue(2.5);
    for (int channel = 0; channel < 4; ++channel)
        triggerBox(channel)->setValue(10 * (channel + 1));

    form->updateParams();
    QCOMPARE(form->findChild<QDoubleSpinBox *>(QStringLiteral("sbTimeConstant"))->value(), timeConstant);
    QCOMPARE(triggerValues(), levels);
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(),
             QStringLiteral("Parameters read from the control unit at 127.0.0.1") + lacking);

    // Leaving box 1 shows that the kept value is what goes out. In the "Ref0 alone" row, box 1
    // keeps 20 mV and sends "DAC 1,0.02".
    emit triggerBox(1)->editingFinished();
    // Two commands: the parameter query, then the DAC.
    QVERIFY(unit.waitForCommands(2));
    QCOMPARE(unit.commands().last(), QStringLiteral("DAC 1,%1").arg(levels[1] / 1000.0).toLatin1());
}

void ParametersTest::triggerBoxSendsOnEditingFinished_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("millivolts");
    QTest::addColumn<QByteArray>("command");

    // The command's volts are QString::number of the millivolts over 1000, without trailing zeros:
    // 5 gives 0.005, 350 gives 0.35 and 1000 gives 1.
    QTest::newRow("channel 0, 0 mV") << 0 << 0 << QByteArray("DAC 0,0");
    QTest::newRow("channel 1, 5 mV") << 1 << 5 << QByteArray("DAC 1,0.005");
    QTest::newRow("channel 2, 350 mV") << 2 << 350 << QByteArray("DAC 2,0.35");
    QTest::newRow("channel 3, 1000 mV") << 3 << 1000 << QByteArray("DAC 3,1");
    QTest::newRow("channel 0, 1200 mV") << 0 << 1200 << QByteArray("DAC 0,1.2");
}

void ParametersTest::triggerBoxSendsOnEditingFinished()
{
    QFETCH(int, channel);
    QFETCH(int, millivolts);
    QFETCH(QByteArray, command);

    FakeUnit unit;
    showAndActivate();
    QSpinBox *box = triggerBox(channel);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // setValue on a box that has focus sends nothing; only the Return below ends the editing.
    box->setValue(millivolts);
    QVERIFY(unit.commands().isEmpty());

    // The debug line prints volts in the same form as the command, for example "setDacValue 2
    // 0.35" for 350 mV.
    QTest::ignoreMessage(QtDebugMsg, QStringLiteral("setDacValue %1 %2").arg(channel).arg(millivolts / 1000.0).toUtf8());
    QTest::keyClick(box, Qt::Key_Return);

    // waitForCommands gives the command time to reach the unit before the list is compared.
    QVERIFY(unit.waitForCommands(1));
    QCOMPARE(unit.commands(), QList<QByteArray>{ command });
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(),
             QStringLiteral("Query: \"%1\", Status: OK").arg(QString::fromLatin1(command)));
}

void ParametersTest::valueChangesSendNothing()
{
    FakeUnit unit;
    showAndActivate();
    QSpinBox *box = triggerBox(1);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());

    box->setValue(500);
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_PageDown);
    // 500, one step up and one page down give 500 + 10 - 100 = 410. The box steps by 10 and pages
    // by ten steps, and none of these changes sends anything.
    QCOMPARE(box->value(), 410);
    // The time-constant box changes too, and it must not send anything either.
    form->findChild<QDoubleSpinBox *>(QStringLiteral("sbTimeConstant"))->setValue(3);

    // The exchange below is the first thing the unit sees: nothing went before it.
    form->tcpIpQuery(QStringLiteral("DATA?"), 1000);
    QCOMPARE(unit.commands(), QList<QByteArray>{ "DATA?" });
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(), QStringLiteral("Status:"));
}

void ParametersTest::tabbingOutUnchangedStillSends()
{
    FakeUnit unit;
    showAndActivate();
    QSpinBox *box = triggerBox(2);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());

    // Tab ends editing even though the value never changed. The box's starting 100 mV therefore
    // goes out as "DAC 2,0.1".
    QTest::keyClick(box, Qt::Key_Tab);

    QVERIFY(!box->hasFocus());
    QVERIFY(unit.waitForCommands(1));
    QCOMPARE(unit.commands(), QList<QByteArray>{ "DAC 2,0.1" });
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(),
             QStringLiteral("Query: \"DAC 2,0.1\", Status: OK"));
}

void ParametersTest::dacWithoutReplyIsOk()
{
    FakeUnit unit;
    // An empty list of replies: the unit never answers a DAC, and silence still counts as OK.
    unit.setReplies("DAC", {});
    // setDacValue takes volts directly, unlike the boxes, which hold millivolts.
    form->setDacValue(1, 0.25);
    QVERIFY(unit.waitForCommands(1));
    QCOMPARE(unit.commands(), QList<QByteArray>{ "DAC 1,0.25" });
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(),
             QStringLiteral("Query: \"DAC 1,0.25\", Status: OK"));
}

// The operator must not believe a level was set that never left the program.
void ParametersTest::dacWithLinkDownShowsError()
{
    QSpinBox *box = triggerBox(1);
    box->setValue(250);
    // No unit listens yet, so the refusal is in the status text as soon as editingFinished
    // returns.
    emit box->editingFinished();
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(),
             QStringLiteral("Query: \"DAC 1,0.25\", Status: Error (the control unit at 127.0.0.1 cannot be reached: Connection refused)"));

    FakeUnit unit;
    // Once a unit listens, the same box sends the same command and the status turns back to OK.
    emit box->editingFinished();
    QVERIFY(unit.waitForCommands(1));
    QCOMPARE(unit.commands(), QList<QByteArray>{ "DAC 1,0.25" });
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(),
             QStringLiteral("Query: \"DAC 1,0.25\", Status: OK"));
}

void ParametersTest::dacRefusedLateShowsError_data()
{
    QTest::addColumn<bool>("nextBox");
    QTest::newRow("read soon by itself") << false;
    QTest::newRow("read with the next box's level") << true;
}

// A unit that refuses a level after the box's short wait: the status line
// says so as soon as the window reads it, with the next box's level or a
// little after the wait by itself.
void ParametersTest::dacRefusedLateShowsError()
{
    QFETCH(bool, nextBox);
    FakeUnit unit;
    // The first DAC is answered ERR after a 70 ms delay and the second OK after 100 ms. The first
    // answer comes too late for the OK shown right after the call.
    unit.setReplies("DAC", { FakeUnit::scripted("ERR\r\n", 70), FakeUnit::scripted("OK\r\n", 100) });
    QLabel *status = form->findChild<QLabel *>(QStringLiteral("lbStatus"));

    form->setDacValue(1, 0.25);
    QCOMPARE(status->text(), QStringLiteral("Query: \"DAC 1,0.25\", Status: OK"));
    // The second setDacValue makes the window read the pending ERR along with its own exchange,
    // hence the 200 ms limit against 2 s otherwise.
    if (nextBox)
        form->setDacValue(2, 0.5);
    const QString refused = QStringLiteral("Query: \"DAC 1,0.25\", Status: Error (the control unit at 127.0.0.1 "
                                           "answered \"ERR\" to \"DAC 1,0.25\" after its wait)");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), refused, nextBox ? 200 : 2000);
    // One command per setDacValue call: the refused level is not sent again.
    QCOMPARE(unit.commands().size(), nextBox ? 2 : 1);
}

// The focused box emits editingFinished while the window's widgets are destroyed.
void ParametersTest::destroyingWithFocusInTriggerBoxSendsNothing()
{
    FakeUnit unit;
    showAndActivate();
    QSpinBox *box = triggerBox(3);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QVERIFY(form->initialize());

    // Deleting the form takes focus from box 3, which emits editingFinished while its widgets go.
    // The wait then gives a late command time to show.
    delete form;
    form = nullptr;
    QTest::qWait(100);
    QVERIFY(unit.commands().isEmpty());
}

void ParametersTest::typedNumbersReadThePointAsDecimal_data()
{
    QTest::addColumn<QString>("localeName"); // "system": the one the environment names
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("typed");      // "@" stands for the locale's decimal point
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");      // the box's text once editing is finished
    QTest::addColumn<QByteArray>("command"); // what Start (time constant) or Return (trigger) sends

    const QString timeConstant = QStringLiteral("sbTimeConstant");
    const QString trigger = QStringLiteral("sbTrigger1");
    const QString sweepStop = QStringLiteral("sbStopSweep");
    // Every row runs once under a comma-decimal locale, once under a point-decimal one and once
    // under the locale the environment sets.
    for (const char *name : { "de_DE", "en_US", "system" }) {
        // Typed "0.5" shows with two decimals in the locale's form, while START sends 0.5 with a
        // point whatever the locale.
        QTest::addRow("%s: 0.5 s", name) << name << timeConstant << "0.5" << 0.5 << "0@50" << QByteArray("START 0.5");
        QTest::addRow("%s: 0@5 s", name) << name << timeConstant << "0@5" << 0.5 << "0@50" << QByteArray("START 0.5");
        QTest::addRow("%s: 2.25 s", name) << name << timeConstant << "2.25" << 2.25 << "2@25" << QByteArray("START 2.25");
        // A third decimal is refused: the point is no group separator.
        QTest::addRow("%s: 1.000 s", name) << name << timeConstant << "1.000" << 1.0 << "1@00" << QByteArray("START 1");
        QTest::addRow("%s: 250 mV", name) << name << trigger << "250" << 250.0 << "250" << QByteArray("DAC 1,0.25");
        // A whole number may end in a point and zeros; any other digit after it is refused.
        QTest::addRow("%s: 100.5 mV", name) << name << trigger << "100.5" << 100.0 << "100" << QByteArray("DAC 1,0.1");
        // 120, the locale's decimal point and a 0 read as 120 in every locale.
        QTest::addRow("%s: 120@0 mV", name) << name << trigger << "120@0" << 120.0 << "120" << QByteArray("DAC 1,0.12");
        // The sweep stop box sends nothing when edited. "1.000" there is 1 mV, never a thousand.
        QTest::addRow("%s: sweep to 1.000 mV", name) << name << sweepStop << "1.000" << 1.0 << "1" << QByteArray();
        QTest::addRow("%s: sweep to 900 mV", name) << name << sweepStop << "900" << 900.0 << "900" << QByteArray();
    }
    // A group separator is refused, so that its digits are still read as typed.
    QTest::newRow("en_US: sweep to 1,000 mV") << "en_US" << sweepStop << "1,000" << 1000.0 << "1000" << QByteArray();
}

// The boxes read "." and the locale's decimal point alike, never a "." as a
// group separator, and show their values in the locale's form; the unit gets
// its own number format whatever the locale.
void ParametersTest::typedNumbersReadThePointAsDecimal()
{
    QFETCH(QString, localeName);
    QFETCH(QString, boxName);
    QFETCH(QString, typed);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(QByteArray, command);

    // The widgets take the default locale when they are made.
    const QLocale locale = localeName == QLatin1String("system") ? QLocale::system() : QLocale(localeName);
    // When LC_ALL names de_DE, the system row must really use a comma, so that row is not merely a
    // second point-decimal case.
    if (localeName == QLatin1String("system") && qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("de_DE")))
        QCOMPARE(QString(locale.decimalPoint()), QStringLiteral(","));
    QLocale::setDefault(locale);
    // The form from init was made under the old default locale; a new one is built and pointed at
    // the local host as init does.
    delete form;
    form = new Form;
    form->setAddress(QHostAddress(QHostAddress::LocalHost));
    const QString point(locale.decimalPoint());
    FakeUnit unit;
    // START is answered OK, so the time constant's command is a plain exchange.
    unit.setReply("START", QByteArray("OK"));
    showAndActivate();

    auto *box = form->findChild<QAbstractSpinBox *>(boxName);
    QVERIFY(box);
    auto *pages = form->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QWidget *page = box;
    // The box may sit on any page of the stacked widget. Walk up to the ancestor that is a direct
    // child of the stack and show that page, since keys reach only visible widgets.
    while (page->parentWidget() != pages)
        page = page->parentWidget();
    pages->setCurrentWidget(page);
    QTRY_VERIFY(box->isVisible());
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // Selecting everything first makes the typed text replace the box's value instead of being
    // inserted into it.
    box->selectAll();
    QTest::keyClicks(box, QString(typed).replace(QLatin1Char('@'), point));
    QTest::keyClick(box, Qt::Key_Return);

    // The time constant is a QDoubleSpinBox and the other boxes are QSpinBox; the int cast of
    // whole values such as 250.0 is exact.
    if (auto *decimalBox = qobject_cast<QDoubleSpinBox *>(box))
        QCOMPARE(decimalBox->value(), value);
    else
        QCOMPARE(qobject_cast<QSpinBox *>(box)->value(), int(value));
    QCOMPARE(box->text(), QString(shown).replace(QLatin1Char('@'), point));

    // The time constant goes out only with Start; Stop right after ends that measurement again.
    if (boxName == QLatin1String("sbTimeConstant")) {
        form->findChild<QPushButton *>(QStringLiteral("pbStartTime"))->click();
        form->findChild<QPushButton *>(QStringLiteral("pbStopTime"))->click();
    }
    if (command.isEmpty()) {
        // A wait of 50 ms lets a stray command arrive before the empty list is required.
        QTest::qWait(50);
        QCOMPARE(unit.commands(), QList<QByteArray>());
    } else {
        QVERIFY(unit.waitForCommands(1));
        QCOMPARE(unit.commands().value(0), command);
    }
}

QTEST_MAIN(ParametersTest)
#include "tst_parameters.moc"
