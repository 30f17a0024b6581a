/*
 * Tests the address dialog, which looks for control units on the network and lets the operator
 * pick or type one. The test checks that it runs in a network namespace holding only a loopback.
 * It then builds a veth pair with two networks, starts an in-process unit and makes one shared
 * Dialog, whose address box most slot tests reuse and change in turn. The unit answers each UDP
 * discovery request on port 9801 by connecting back to the sender's port 9802. InputDialogDriver
 * finds and acts on the modal text-input dialog that "Manual..." opens. main moves settings into a
 * temporary home so that cleanupTestCase can check that the dialog never wrote them.
 */
#include "controlunitlist.h"
#include "dialog.h"
#include "discoveryrequest.h"

#include <QtTest/QtTest>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <functional>
#include <utility>
#include <memory>

namespace {

// The texts of the two command items that follow the units in the address box; tests compare whole
// item lists against them.
const QString updateItem = QStringLiteral("Update...");
const QString manualItem = QStringLiteral("Manual...");

// A control unit inside this process. It answers every discovery request the
// way a unit does, by connecting back to the sender and saying something, and
// it finishes the answer before returning so that the dialog's blocking wait
// finds the bytes already there.
class LocalUnit
{
public:
    // Clears the request log, connects the drain slot and binds UDP 9801 on every IPv4 address; it
    // returns false if the port is taken. Each call adds one more connection, so start and stop
    // must alternate or every datagram is answered twice.
    bool start()
    {
        requests.clear();
        QObject::connect(&requestSocket, &QUdpSocket::readyRead, [this] { answerRequests(); });
        return requestSocket.bind(QHostAddress::AnyIPv4, 9801);
    }
    void stop()
    {
        // Closing frees port 9801 for the next start. The argument-less disconnect drops every
        // connection of the socket, including the one start made.
        requestSocket.close();
        requestSocket.disconnect();
    }

    // Payloads of every datagram heard since the last start or clear; tests expect one
    // "SERVER_REQUEST" per network the request went out on.
    QByteArrayList requests;

private:
    // Drains every pending datagram and answers each with a blocking TCP connect and write,
    // waiting up to 200 ms for each. If the sender is not listening on 9802, the request is still
    // logged but no bytes are sent.
    void answerRequests()
    {
        while (requestSocket.hasPendingDatagrams()) {
            const QNetworkDatagram request = requestSocket.receiveDatagram();
            requests.append(request.data());
            QTcpSocket answer;
            // NoProxy makes the answer go straight to the sender's address, whatever
            // application-wide proxy is set.
            answer.setProxy(QNetworkProxy::NoProxy);
            answer.connectToHost(request.senderAddress(), 9802);
            if (answer.waitForConnected(200)) {
                answer.write("KESTRAVA");
                answer.waitForBytesWritten(200);
            }
            answer.close();
        }
    }

    QUdpSocket requestSocket;
};

// Acts on the text-input dialog once it runs modally.
class InputDialogDriver
{
public:
    // A 10 ms timer checks the active modal widget. The driver must be built before the call that
    // opens the input dialog, because that call blocks in the modal loop and only the timer,
    // firing inside that loop, can reach the dialog.
    explicit InputDialogDriver(std::function<void(QInputDialog *)> action)
    {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this, action] {
            auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!input)
                return;
            // Stopping first means the action runs once, even if the action or a later step opens
            // another input dialog.
            poll.stop();
            // The texts are read before the action runs, so they show what the dialog offered
            // rather than what the action typed.
            shown = true;
            title = input->windowTitle();
            label = input->labelText();
            initialText = input->textValue();
            echoMode = input->textEchoMode();
            action(input);
        });
        poll.start();
    }

    // Stays false if no input dialog became modal while this driver lived; tests use it to tell
    // "Manual..." handling from no reaction.
    bool shown = false;
    QString title;
    QString label;
    QString initialText;
    // Starts as NoEcho, not the input dialog's usual Normal, so reading Normal proves that the
    // value came from the dialog.
    QLineEdit::EchoMode echoMode = QLineEdit::NoEcho;

private:
    QTimer poll;
};

// Does what an operator does by typing text and pressing OK. An empty text is passed to test
// confirming with nothing typed.
void typeAndConfirm(QInputDialog *input, const QString &text)
{
    input->setTextValue(text);
    input->accept();
}

// Found by object name, so it is null if the dialog has no such box; initTestCase verifies that
// the shared one exists.
QComboBox *addressBox(Dialog *dialog)
{
    return dialog->findChild<QComboBox *>(QStringLiteral("cbTcpIpAddress"));
}

QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// The operator's choice of an item: the box emits the item's text, with
// activated in Qt 5 and textActivated in Qt 6.
void activate(QComboBox *box, const QString &text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    emit box->textActivated(text);
#else
    // In Qt 5 the QString overload of activated is reached by name. A failed QVERIFY here returns
    // only from this helper, but the failure is still recorded against the running test.
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Qt::DirectConnection, Q_ARG(QString, text)));
#endif
}

bool run(const QString &program, const QStringList &arguments)
{
    // QProcess::execute gives the exit code, or a negative value if the program could not start or
    // crashed, so only a clean zero exit counts.
    return QProcess::execute(program, arguments) == 0;
}

QString settingsFile()
{
    // The file QSettings uses for this organization and application. Because main redirects HOME,
    // it lies inside the run's temporary directory.
    return QSettings(QStringLiteral("Morvida"), QStringLiteral("Kestrava_Calibration")).fileName();
}

QLabel *discoveryNote(Dialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("discoveryNote"));
}

// The veth pair of the test's networks, up (and running, so that discovery
// sends through it) or down.
bool setVethUp(bool up)
{
    // Changes the link with ip, then waits up to 5 s, in 20 ms steps, until Qt reports the new
    // state. For up, both IsUp and IsRunning must be set; for down, it is enough that either is
    // missing.
    if (!run(QStringLiteral("ip"), { "link", "set", "tavik0", up ? "up" : "down" }))
        return false;
    const QNetworkInterface::InterfaceFlags running = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        const QNetworkInterface veth = QNetworkInterface::interfaceFromName(QStringLiteral("tavik0"));
        if (((veth.flags() & running) == running) == up)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Reaction is what activating a text in the box should cause; Obstacle is how discovery is kept
// from looking at all.
enum class Reaction { Refresh, ManualEntry, Nothing };
enum class Obstacle { AnswerPortHeld, NoBroadcastNetwork };

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry these types in data rows.
Q_DECLARE_METATYPE(Reaction)
Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(QHostAddress)

class TestDialog : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls initTestCase once before the other slots and cleanupTestCase once after them.
    // The remaining slots run in the order declared here and share the dialog and box.
    void initTestCase();
    void cleanupTestCase();

    void layout();
    void constructionWarnsOfNothing();
    void discoveryFillsList();
    void nothingFound();
    void discoveryCannotLook_data();
    void discoveryCannotLook();
    void firstDiscoveryTakesARequestSentBefore();
    void firstDiscoveryAfterTheWindowListsAUnitThatSaidMore();
    void activation_data();
    void activation();
    void currentItemChosenAgain();
    void manualEntry_data();
    void manualEntry();
    void manualEntryAbandoned_data();
    void manualEntryAbandoned();
    void addressFits_data();
    void addressFits();
    void storedAddress_data();
    void storedAddress();
    void convertToHostAddress_data();
    void convertToHostAddress();
    void cleanControlUnitList_data();
    void cleanControlUnitList();

private:
    // Puts an address at the top that no unit answers from, so the test can see whether a
    // discovery replaced the list.
    void insertStaleEntry();

    // Kept running across tests; tests that stop it to get "nothing found" start it again.
    LocalUnit unit;
    // The dialog most tests share; it is built in initTestCase after the unit starts, so its first
    // discovery finds the unit.
    std::unique_ptr<Dialog> dialog;
    QComboBox *box = nullptr;
};

void TestDialog::initTestCase()
{
    // Discovery broadcasts on every interface that is up: refuse to run
    // anywhere but in a namespace of our own that holds only a loopback.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &netInterface : interfaces) {
        // Any non-loopback interface fails the run. This check must come before the veth pair is
        // created below.
        if (!netInterface.flags().testFlag(QNetworkInterface::IsLoopBack))
            QFAIL(qPrintable(QStringLiteral("interface %1 found: run this test through tests/netns-run.sh")
                                     .arg(netInterface.name())));
    }
    // A veth pair with two networks on one end gives the unit in this process
    // local addresses other than 127.0.0.1 to answer from; both ends stay in
    // this namespace.
    QVERIFY(run(QStringLiteral("ip"), {"link", "add", "name", "tavik0", "type", "veth", "peer", "name", "tavik1"}));
    // Two subnets on one end of the pair give two broadcast networks, which is why discovery later
    // sends two requests.
    QVERIFY(run(QStringLiteral("ip"), {"addr", "add", "10.211.9.1/24", "dev", "tavik0"}));
    QVERIFY(run(QStringLiteral("ip"), {"addr", "add", "10.211.8.1/24", "dev", "tavik0"}));
    // The peer is brought up first because a veth end only reports carrier, and so IsRunning, once
    // both ends are up.
    QVERIFY(run(QStringLiteral("ip"), {"link", "set", "tavik1", "up"}));
    QVERIFY(run(QStringLiteral("ip"), {"link", "set", "tavik0", "up"}));

    // The unit must already be listening before the dialog is built, since constructing a Dialog
    // runs discovery, as the fresh dialogs in the tests show.
    QVERIFY(unit.start());
    dialog.reset(new Dialog);
    box = addressBox(dialog.get());
    QVERIFY(box);
}

void TestDialog::cleanupTestCase()
{
    // The dialog is destroyed before the check, so anything it writes when it is torn down would
    // show. storedAddress removes the file it wrote itself.
    dialog.reset();
    QVERIFY(!QFile::exists(settingsFile()));
}

void TestDialog::insertStaleEntry()
{
    // Inserting at 0 leaves the command items at the end, and selecting the last index selects
    // "Manual...".
    box->insertItem(0, QStringLiteral("10.9.9.9"));
    box->setCurrentIndex(box->count() - 1);
}

void TestDialog::layout()
{
    QCOMPARE(dialog->objectName(), QStringLiteral("Dialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Conecting..."));
    QCOMPARE(dialog->minimumSize(), QSize(0, 0));

    auto *vertical = dialog->findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    auto *horizontal = dialog->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("label"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    auto *note = dialog->findChild<QLabel *>(QStringLiteral("discoveryNote"));
    QVERIFY(vertical && horizontal && label && buttons && note);
    QCOMPARE(dialog->layout(), vertical);
    QCOMPARE(vertical->count(), 3);
    QCOMPARE(vertical->itemAt(0)->layout(), horizontal);
    QCOMPARE(vertical->itemAt(1)->widget(), note);
    QCOMPARE(vertical->itemAt(2)->widget(), buttons);
    // Discovery looked: nothing to say.
    QVERIFY(note->isHidden());
    QCOMPARE(note->text(), QString());
    QCOMPARE(horizontal->count(), 2);
    QCOMPARE(horizontal->itemAt(0)->widget(), label);
    QCOMPARE(horizontal->itemAt(1)->widget(), box);

    QCOMPARE(label->text(), QStringLiteral("TcpIpAddress:"));
    QVERIFY(!box->isEditable());
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // Each spy is made just before its click, so each count covers only that button.
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.count(), 1);
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(rejected.count(), 1);
}

// No slot is left without its signal, under either Qt.
void TestDialog::constructionWarnsOfNothing()
{
    // Static because the handler must be a captureless lambda that converts to a plain
    // QtMessageHandler function pointer, and it cannot capture a local.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
                // Debug and info output is allowed; warnings and worse, such as a connect to a
                // missing signal or slot, are collected.
                if (type != QtDebugMsg && type != QtInfoMsg)
                    warnings.append(message);
            });
    { Dialog fresh; }
    // The previous handler is restored before comparing, so QCOMPARE's own output is not
    // swallowed.
    qInstallMessageHandler(previous);
    QCOMPARE(warnings, QStringList());
}

// The unit in this process hears one request per network of the veth
// interface and answers each from a local address: it is listed once.
void TestDialog::discoveryFillsList()
{
    unit.requests.clear();
    Dialog fresh;
    QCOMPARE(unit.requests, QByteArrayList({"SERVER_REQUEST", "SERVER_REQUEST"}));
    QCOMPARE(items(addressBox(&fresh)), QStringList({"127.0.0.1", updateItem, manualItem}));
    QCOMPARE(addressBox(&fresh)->currentIndex(), 0);
    QVERIFY(fresh.isEnabled());
    // getAddress follows the current item, here the first unit.
    QCOMPARE(fresh.getAddress(), QHostAddress(QHostAddress::LocalHost));

    // A run straight after another, with no event loop between them to
    // delete the first listener, still gets the answer port.
    QCOMPARE(fresh.availableControlUnits(), QStringList({"127.0.0.1"}));
}

void TestDialog::nothingFound()
{
    // With the unit stopped, nobody answers during the construction's discovery. It is restarted
    // at once so that later tests find it.
    unit.stop();
    Dialog fresh;
    QVERIFY(unit.start());
    QCOMPARE(items(addressBox(&fresh)), QStringList({updateItem, manualItem}));
    QCOMPARE(addressBox(&fresh)->currentText(), updateItem);
    // The current item is "Update...", which is no address, so getAddress is null.
    QVERIFY(fresh.getAddress().isNull());
    // Discovery looked and no unit answered: it knows no more than the list says.
    QVERIFY(discoveryNote(&fresh)->isHidden());
}

void TestDialog::discoveryCannotLook_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("reason");

    // The reason text each obstacle should put in the note, between the fixed opening and closing
    // sentences built below.
    QTest::newRow("answer port held by another program")
        << Obstacle::AnswerPortHeld << "port 9802 is held by another program (Address already in use)";
    QTest::newRow("no network that can broadcast")
        << Obstacle::NoBroadcastNetwork << "no network interface that can broadcast is up";
}

// A second window, or a network down: the list holds no unit, and the dialog
// says why under the address, in the dialog's width on the screen; once a
// later "Update..." can look, the note goes.
void TestDialog::discoveryCannotLook()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, reason);
    // Used only by the AnswerPortHeld row; it closes on return even if a check fails.
    QTcpServer holder;
    if (obstacle == Obstacle::AnswerPortHeld) {
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 9802));
        // QTest fails the test if this warning is not emitted, so the row also checks that the
        // dialog logs it.
        QTest::ignoreMessage(QtWarningMsg, "cannot listen for answers on port 9802: Address already in use");
    } else {
        // With the veth down, only the loopback is left, and it cannot broadcast.
        QVERIFY(setVethUp(false));
    }
    Dialog fresh;
    // Shown and exposed so that the size and wrap checks below use real geometry.
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));

    QComboBox *address = addressBox(&fresh);
    QLabel *note = discoveryNote(&fresh);
    const QString text = QStringLiteral("Cannot look for control units: %1. Choose \"Manual...\" to type an address.")
                                 .arg(reason);
    QCOMPARE(items(address), QStringList({ updateItem, manualItem }));
    QCOMPARE(fresh.windowTitle(), QStringLiteral("Conecting..."));
    QCOMPARE(fresh.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("TcpIpAddress:"));
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), text);
    QCOMPARE(note->toolTip(), text);
    // Shown whole: wrapped into the lines it needs, none cut off below.
    const int needed = note->heightForWidth(note->width());
    QVERIFY2(note->height() >= needed,
             qPrintable(QStringLiteral("%1 px high, %2 px needed").arg(note->height()).arg(needed)));
    const QRect screen = fresh.screen()->availableGeometry();
    const int width = fresh.frameGeometry().width();
    QVERIFY2(width <= screen.width(),
             qPrintable(QStringLiteral("%1 px wide on a screen of %2 px").arg(width).arg(screen.width())));
    QVERIFY(fresh.frameGeometry().height() <= screen.height());

    // Both obstacles are removed, so the next discovery can look whichever row ran.
    holder.close();
    QVERIFY(setVethUp(true));
    // Activating "Update..." runs discovery again; the unit is found and the note's text and
    // tooltip are cleared.
    activate(address, updateItem);
    QCOMPARE(items(address), QStringList({ "127.0.0.1", updateItem, manualItem }));
    QVERIFY(note->isHidden());
    QCOMPARE(note->text(), QString());
    QCOMPARE(note->toolTip(), QString());
}

// The window's program sends discovery's request before its toolkit starts
// and hands it to the dialog: no second request goes out, the unit that
// answered it is listed, and the dialog is ready one window after the
// sending, not one window after it was made.
void TestDialog::firstDiscoveryTakesARequestSentBefore()
{
    unit.requests.clear();
    QElapsedTimer sinceSending;
    sinceSending.start();
    DiscoveryRequest request;
    // The request is 300 ms old when the dialog takes it over.
    QThread::msleep(300);
    Dialog fresh(nullptr, std::move(request));
    const qint64 elapsed = sinceSending.elapsed();
    // Only the two requests DiscoveryRequest sent are logged, so the dialog sent none of its own.
    QCOMPARE(unit.requests, QByteArrayList({ "SERVER_REQUEST", "SERVER_REQUEST" }));
    QCOMPARE(items(addressBox(&fresh)), QStringList({ "127.0.0.1", updateItem, manualItem }));
    // Timed from the sending, the wait ends near 500 ms. Timed from construction it would add the
    // 300 ms sleep and reach 800 ms or more, failing the upper bound.
    QVERIFY2(elapsed >= 500 && elapsed < 700, qPrintable(QString::number(elapsed)));
}

// The toolkit took longer than the window to start, so the first discovery
// comes to its answers after the window. A unit answered early in it and,
// on the same connection, said more after it: its answer was in time, and it
// is listed, as a discovery on time lists it.
void TestDialog::firstDiscoveryAfterTheWindowListsAUnitThatSaidMore()
{
    // Stopped so that the only answer is the one this test writes by hand.
    unit.stop();
    DiscoveryRequest request;
    QTcpSocket remote;
    remote.setProxy(QNetworkProxy::NoProxy);
    QVERIFY(remote.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    remote.connectToHost(QHostAddress::LocalHost, 9802);
    // The connect can only succeed because DiscoveryRequest is already listening on 9802.
    QVERIFY(remote.waitForConnected(100));
    remote.write("KESTRAVA\r\n");
    QVERIFY(remote.waitForBytesWritten(100));
    // The answer arrives within 100 ms of the sending, well inside the window.
    QVERIFY(request.sentAt().elapsed() < 100);
    // 600 ms is past the 500 ms the previous test shows the window to end near, so the second line
    // comes after it.
    QThread::msleep(600);
    remote.write("READY\r\n");
    QVERIFY(remote.waitForBytesWritten(100));
    QThread::msleep(100);

    Dialog fresh(nullptr, std::move(request));
    // Restarted after construction so that the unit cannot answer the dialog's discovery itself.
    QVERIFY(unit.start());
    QCOMPARE(items(addressBox(&fresh)), QStringList({ "127.0.0.2", updateItem, manualItem }));
}

void TestDialog::activation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Reaction>("reaction");

    // Matching is by case-sensitive substring. "Update" anywhere refreshes and wins over "Manual"
    // when both appear; "Manual" alone opens manual entry; lower- or upper-case spellings do
    // nothing.
    QTest::newRow("Update...") << updateItem << Reaction::Refresh;
    QTest::newRow("Update inside") << QStringLiteral("xUpdatex") << Reaction::Refresh;
    QTest::newRow("both words") << QStringLiteral("Manual Update") << Reaction::Refresh;
    QTest::newRow("Manual...") << manualItem << Reaction::ManualEntry;
    QTest::newRow("Manual inside") << QStringLiteral("noManualx") << Reaction::ManualEntry;
    QTest::newRow("address") << QStringLiteral("10.9.9.9") << Reaction::Nothing;
    QTest::newRow("lower case update") << QStringLiteral("update...") << Reaction::Nothing;
    QTest::newRow("upper case manual") << QStringLiteral("MANUAL...") << Reaction::Nothing;
}

void TestDialog::activation()
{
    QFETCH(QString, text);
    QFETCH(Reaction, reaction);

    // The stale entry lets a refresh show by its disappearance and lets the other rows show that
    // nothing changed.
    insertStaleEntry();
    const QStringList before = items(box);
    const int currentBefore = box->currentIndex();
    // Samples of the enabled state, taken every 50 ms. The timer fires only while events are
    // processed during the activation, so for a refresh every sample falls inside the discovery.
    QList<bool> enabledStates;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { enabledStates.append(dialog->isEnabled()); });
    watch.start(50);
    // Rejecting makes "Manual..." rows return with nothing entered, so their list stays as it was.
    InputDialogDriver driver([](QInputDialog *input) { input->reject(); });

    activate(box, text);
    watch.stop();

    QCOMPARE(driver.shown, reaction == Reaction::ManualEntry);
    if (reaction == Reaction::Refresh) {
        QCOMPARE(items(box), QStringList({"127.0.0.1", updateItem, manualItem}));
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY2(enabledStates.contains(false), "the dialog stays enabled during discovery");
        QVERIFY(!enabledStates.contains(true));
        QVERIFY(dialog->isEnabled());
    } else {
        QCOMPARE(items(box), before);
        QCOMPARE(box->currentIndex(), currentBefore);
    }
}

// Picked again in the open list, the current item still acts.
void TestDialog::currentItemChosenAgain()
{
    insertStaleEntry();
    // "Update..." is already current, so choosing it again changes no index; the test checks that
    // activation still starts discovery.
    box->setCurrentIndex(box->findText(updateItem));
    unit.requests.clear();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    box->showPopup();
    QCOMPARE(box->view()->currentIndex().data().toString(), updateItem);

    // Return in the open popup activates the view's current item, as an operator's pick would.
    QTest::keyClick(box->view(), Qt::Key_Return);
    dialog->hide();

    QVERIFY(!unit.requests.isEmpty());
    QCOMPARE(items(box), QStringList({"127.0.0.1", updateItem, manualItem}));
    QCOMPARE(box->currentIndex(), 0);
}

void TestDialog::manualEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expectedItems");
    QTest::addColumn<QString>("expectedCurrent");
    QTest::addColumn<QHostAddress>("expectedAddress");

    // Typed text goes at the top unless it is already listed. Zero-padded text is kept as typed
    // but still converts to an address; host names, out-of-range parts and command texts give a
    // null address.
    const QHostAddress localHost(QHostAddress::LocalHost);
    QTest::newRow("listed address")
            << "127.0.0.1" << QStringList({"127.0.0.1", updateItem, manualItem})
            << "127.0.0.1" << localHost;
    QTest::newRow("zero padded")
            << "127.000.000.001" << QStringList({"127.000.000.001", "127.0.0.1", updateItem, manualItem})
            << "127.000.000.001" << localHost;
    QTest::newRow("other address")
            << "10.211.7.20" << QStringList({"10.211.7.20", "127.0.0.1", updateItem, manualItem})
            << "10.211.7.20" << QHostAddress(QStringLiteral("10.211.7.20"));
    QTest::newRow("host name")
            << "kestrava-unit" << QStringList({"kestrava-unit", "127.0.0.1", updateItem, manualItem})
            << "kestrava-unit" << QHostAddress();
    QTest::newRow("part out of range")
            << "300.1.1.1" << QStringList({"300.1.1.1", "127.0.0.1", updateItem, manualItem})
            << "300.1.1.1" << QHostAddress();
    QTest::newRow("command text")
            << updateItem << QStringList({"127.0.0.1", updateItem, manualItem})
            << updateItem << QHostAddress();
}

// The typed text is placed only after a fresh discovery, so an entry typed
// earlier does not survive it.
void TestDialog::manualEntry()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expectedItems);
    QFETCH(QString, expectedCurrent);
    QFETCH(QHostAddress, expectedAddress);

    // The stale entry must be gone afterwards, because discovery runs before the typed text is
    // placed.
    insertStaleEntry();
    unit.requests.clear();
    InputDialogDriver driver([typed](QInputDialog *input) { typeAndConfirm(input, typed); });
    activate(box, manualItem);

    QVERIFY(driver.shown);
    // A logged request proves that discovery ran as part of the manual entry.
    QVERIFY(!unit.requests.isEmpty());
    QCOMPARE(items(box), expectedItems);
    QCOMPARE(box->currentText(), expectedCurrent);
    QCOMPARE(dialog->getAddress(), expectedAddress);
}

void TestDialog::manualEntryAbandoned_data()
{
    QTest::addColumn<bool>("confirmEmpty");
    QTest::newRow("cancelled") << false;
    QTest::newRow("empty text confirmed") << true;
}

// Driven from the keyboard: Down from "Update..." activates "Manual...".
void TestDialog::manualEntryAbandoned()
{
    QFETCH(bool, confirmEmpty);

    insertStaleEntry();
    // From "Update...", Down moves to the next item, "Manual...", and a keyboard change on the
    // closed box activates it.
    box->setCurrentIndex(box->findText(updateItem));
    const QStringList before = items(box);
    unit.requests.clear();
    InputDialogDriver driver([confirmEmpty](QInputDialog *input) {
        if (confirmEmpty)
            typeAndConfirm(input, QString());
        else
            input->reject();
    });
    QTest::keyClick(box, Qt::Key_Down);

    QVERIFY(driver.shown);
    // Abandoning the entry sends no request, leaves every item including the stale one, and keeps
    // "Manual..." current, which has no address.
    QVERIFY(unit.requests.isEmpty());
    QCOMPARE(items(box), before);
    QCOMPARE(box->currentText(), manualItem);
    QVERIFY(dialog->getAddress().isNull());
}

void TestDialog::addressFits_data()
{
    QTest::addColumn<bool>("unitListed");
    QTest::newRow("nothing found") << false;
    QTest::newRow("a unit found") << true;
}

// The box is as wide as the longest address the operator may type, whatever
// discovery found before the dialog was shown: the text is shown whole, not
// cut or scrolled.
void TestDialog::addressFits()
{
    QFETCH(bool, unitListed);
    // The widest dotted form an operator can type: four three-digit parts.
    const QString longest = QStringLiteral("127.000.000.001");
    // With the unit stopped, the box starts with only the two command items before the long text
    // is added.
    if (!unitListed)
        unit.stop();
    Dialog fresh;
    if (!unitListed)
        QVERIFY(unit.start());
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    InputDialogDriver driver([longest](QInputDialog *input) { typeAndConfirm(input, longest); });
    QComboBox *address = addressBox(&fresh);
    activate(address, manualItem);
    QVERIFY(driver.shown);
    QCOMPARE(address->currentText(), longest);
    // Lets the box take its new size before the field is measured.
    QCoreApplication::processEvents();

    // Built as the combo box paints itself, so subControlRect returns the edit field the text is
    // drawn in.
    QStyleOptionComboBox option;
    option.initFrom(address);
    option.editable = address->isEditable();
    option.frame = address->hasFrame();
    option.currentText = longest;
    const QRect field = address->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, address);
    // The label is drawn a pixel inside the field on each side.
    QVERIFY2(field.width() - 2 >= address->fontMetrics().horizontalAdvance(longest),
             qPrintable(QStringLiteral("%1 px for the text, %2 px needed").arg(field.width() - 2)
                                .arg(address->fontMetrics().horizontalAdvance(longest))));
}

void TestDialog::storedAddress_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("offered");
    QTest::newRow("absent") << QVariant() << "127.000.000.001";
    QTest::newRow("zero padded") << QVariant("192.168.001.020") << "192.168.001.020";
    QTest::newRow("host name") << QVariant("kestrava-unit") << "kestrava-unit";
}

// The last address is offered as the starting text; the dialog only reads it.
void TestDialog::storedAddress()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, offered);

    const QString file = settingsFile();
    // Removed so the "absent" row starts with no file and later rows start fresh.
    QFile::remove(file);
    QByteArray contentsBefore;
    if (stored.isValid()) {
        {
            QSettings settings(QStringLiteral("Morvida"), QStringLiteral("Kestrava_Calibration"));
            settings.setValue(QStringLiteral("TcpIpAddress"), stored);
        }
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        contentsBefore = written.readAll();
    }

    InputDialogDriver driver([](QInputDialog *input) { input->reject(); });
    activate(box, manualItem);

    QVERIFY(driver.shown);
    // The title, label and echo mode the manual-entry dialog is expected to show.
    QCOMPARE(driver.title, QStringLiteral("TcpIp Addresss..."));
    QCOMPARE(driver.label, QStringLiteral("Enter TcpIp Address manualy"));
    QCOMPARE(driver.echoMode, QLineEdit::Normal);
    QCOMPARE(driver.initialText, offered);

    if (stored.isValid()) {
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The file is byte-for-byte unchanged, so the dialog only read it.
        QCOMPARE(after.readAll(), contentsBefore);
        QFile::remove(file);
    } else {
        // Without a stored address, the dialog created no settings file.
        QVERIFY(!QFile::exists(file));
    }
}

void TestDialog::convertToHostAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QHostAddress>("expected");

    // Only text that is four dot-separated decimal parts from 0 to 255, with no sign, blank, hex,
    // non-ASCII digit or IPv6 form, converts. Leading zeros stay decimal, so "010" is 10.
    const auto ip = [](const char *text) { return QHostAddress(QString::fromLatin1(text)); };
    QTest::newRow("zero padded loopback") << "127.000.000.001" << ip("127.0.0.1");
    QTest::newRow("leading zeros stay decimal") << "010.001.002.003" << ip("10.1.2.3");
    QTest::newRow("padded private") << "192.168.010.020" << ip("192.168.10.20");
    QTest::newRow("plain") << "10.211.1.2" << ip("10.211.1.2");
    QTest::newRow("highest") << "255.255.255.255" << ip("255.255.255.255");
    QTest::newRow("zeros") << "0.0.0.0" << ip("0.0.0.0");
    QTest::newRow("long zero padding") << "0000127.0.0.00001" << ip("127.0.0.1");
    // Dotted decimal only: every other text is no address.
    QTest::newRow("three parts") << "10.1.2" << QHostAddress();
    QTest::newRow("three parts, zero padded") << "10.0.010" << QHostAddress();
    QTest::newRow("two parts, zero padded") << "010.020" << QHostAddress();
    QTest::newRow("one part") << "167772161" << QHostAddress();
    QTest::newRow("five parts") << "1.2.3.4.5" << QHostAddress();
    QTest::newRow("hex part") << "010.0.0.0x1" << QHostAddress();
    QTest::newRow("hex part, upper case") << "0X7F.0.0.1" << QHostAddress();
    QTest::newRow("leading zeros after a hex part") << "192.168.010.0x14" << QHostAddress();
    QTest::newRow("minus zero") << "-0.1.2.3" << QHostAddress();
    QTest::newRow("plus sign") << "+1.2.3.4" << QHostAddress();
    QTest::newRow("negative part") << "-1.2.3.4" << QHostAddress();
    QTest::newRow("blank around") << " 10.1.2.3" << QHostAddress();
    QTest::newRow("blank inside") << "10.1. 2.3" << QHostAddress();
    QTest::newRow("line end after") << "10.1.2.3\n" << QHostAddress();
    QTest::newRow("digits of another script") << QStringLiteral(u"10.1.2.\u0663") << QHostAddress();
    QTest::newRow("IPv6 loopback") << "::1" << QHostAddress();
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:10.1.2.3" << QHostAddress();
    QTest::newRow("host name") << "kestrava-unit.local" << QHostAddress();
    QTest::newRow("four-part host name") << "unit.lab.example.com" << QHostAddress();
    QTest::newRow("part too large") << "300.1.1.1" << QHostAddress();
    QTest::newRow("last part too large") << "1.2.3.256" << QHostAddress();
    QTest::newRow("first part 256") << "256.0.0.1" << QHostAddress();
    QTest::newRow("huge part") << "4294967296.0.0.1" << QHostAddress();
    QTest::newRow("empty part") << "1.2.3." << QHostAddress();
    QTest::newRow("empty") << "" << QHostAddress();
    QTest::newRow("Update...") << updateItem << QHostAddress();
    QTest::newRow("Manual...") << manualItem << QHostAddress();
}

void TestDialog::convertToHostAddress()
{
    QFETCH(QString, text);
    QFETCH(QHostAddress, expected);

    const QHostAddress address = Dialog::convertToHostAddress(text);
    // Compared apart from the addresses, so a null result against a real one shows plainly.
    QCOMPARE(address.isNull(), expected.isNull());
    QCOMPARE(address, expected);
}

void TestDialog::cleanControlUnitList_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("localAddresses");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing") << QStringList() << QStringList({"127.0.0.1"}) << QStringList();
    QTest::newRow("order kept, not sorted")
            << QStringList({"10.0.0.9", "10.0.0.1"}) << QStringList() << QStringList({"10.0.0.9", "10.0.0.1"});
    QTest::newRow("empty and loopback dropped")
            << QStringList({"", "127.0.0.1", "10.0.0.5", "127.0.0.1"}) << QStringList({"127.0.0.1"})
            << QStringList({"10.0.0.5"});
    QTest::newRow("duplicates keep the first place")
            << QStringList({"10.0.0.5", "10.0.0.9", "10.0.0.5", "10.0.0.9"}) << QStringList()
            << QStringList({"10.0.0.5", "10.0.0.9"});
    QTest::newRow("this machine once, at its first answer")
            << QStringList({"10.0.0.5", "192.168.1.7", "10.0.0.9", "192.168.2.7", "192.168.1.7"})
            << QStringList({"127.0.0.1", "192.168.1.7", "::1", "192.168.2.7"})
            << QStringList({"10.0.0.5", "127.0.0.1", "10.0.0.9"});
    QTest::newRow("IPv6 local addresses not compared")
            << QStringList({"10.0.0.5"}) << QStringList({"::ffff:10.0.0.5", "fe80::1"})
            << QStringList({"10.0.0.5"});
}

void TestDialog::cleanControlUnitList()
{
    QFETCH(QStringList, answers);
    QFETCH(QStringList, localAddresses);
    QFETCH(QStringList, expected);

    QList<QHostAddress> locals;
    // qAsConst keeps the range loop from detaching the fetched list.
    for (const QString &text : qAsConst(localAddresses))
        locals.append(QHostAddress(text));
    QCOMPARE(ControlUnitList::cleaned(answers, locals), expected);
}

int main(int argc, char *argv[])
{
    // Settings go to a directory of this run only, never the user's own.
    QTemporaryDir home;
    // Without the temporary directory, the settings could not be kept away from the user's own, so
    // no test runs.
    if (!home.isValid())
        return 1;
    // Both variables are set before QApplication exists, so QSettings resolves its paths into the
    // temporary directory.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QString(home.path() + QStringLiteral("/config")).toLocal8Bit());

    QApplication app(argc, argv);
    // A fixed 96 DPI keeps the pixel checks the same on any display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialog.moc"
