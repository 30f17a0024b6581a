/*
 * Tests WindowChoices against INI files that QSettings reads and writes in a fresh temporary
 * directory for each test. The described helper turns a set of choices into an ordered list of
 * "name=value" lines, so two sets compare as plain string lists and unset values simply drop out.
 * The tests cover a full round trip, an empty file, stored values that must be rejected, a save
 * folder whose name must match exactly, and keeping the stored TcpIpAddress key untouched. The
 * last test checks that the default settings are the same user-scope file that StoredAddress
 * reads.
 */
#include "storedaddress.h"
#include "testfiles.h"
#include "windowchoices.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a set of choices holds, one line per value that is set.
QStringList described(const WindowChoices &choices)
{
    QStringList lines;
    // Each value is optional: an unset one adds no line, and a set one prints through QVariant,
    // e.g. "sweepStop=1200" or "countsLogScale=true".
    auto add = [&lines](const QString &name, const auto &value) {
        if (value)
            lines << QStringLiteral("%1=%2").arg(name, QVariant::fromValue(*value).toString());
    };
    add(QStringLiteral("sweepStart"), choices.sweepStart);
    add(QStringLiteral("sweepStop"), choices.sweepStop);
    add(QStringLiteral("sweepStep"), choices.sweepStep);
    if (choices.windowSize)
        lines << QStringLiteral("windowSize=%1x%2").arg(choices.windowSize->width()).arg(choices.windowSize->height());
    // value() yields 0 for a missing index, and only the first two sizes are shown, so a longer
    // list would not show up here.
    if (choices.splitterSizes)
        lines << QStringLiteral("splitterSizes=%1,%2").arg(choices.splitterSizes->value(0)).arg(choices.splitterSizes->value(1));
    // Lines come in a fixed order, counts then sweep for each channel, and QStringList comparison
    // depends on that order, so expected lists must follow it.
    for (int channel = 0; channel < Channels::count; ++channel) {
        add(QStringLiteral("countsChannel%1").arg(channel), choices.countsChannelsShown[channel]);
        add(QStringLiteral("sweepChannel%1").arg(channel), choices.sweepChannelsShown[channel]);
    }
    add(QStringLiteral("countsLogScale"), choices.countsLogScale);
    add(QStringLiteral("histogramLogScale"), choices.histogramLogScale);
    // An empty folder counts as unset.
    if (!choices.saveFolder.isEmpty())
        lines << QStringLiteral("saveFolder=%1").arg(choices.saveFolder);
    return lines;
}

} // namespace

class WindowChoicesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void roundTrip();
    void nothingStored();
    void badValuesAreIgnored_data();
    void badValuesAreIgnored();
    void saveFolderNamedExactly_data();
    void saveFolderNamedExactly();
    void storedAddressIsNeverWritten_data();
    void storedAddressIsNeverWritten();
    void userSettingsOfTheProgram();

private:
    // init replaces this directory for every test function and data row, which deletes the
    // previous one and its files.
    std::unique_ptr<QTemporaryDir> dir;
    QString iniFile;
};

void WindowChoicesTest::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    // The file is not created here, so a test that writes nothing sees no file at all.
    iniFile = dir->filePath(QStringLiteral("settings.conf"));
}

void WindowChoicesTest::roundTrip()
{
    WindowChoices choices;
    choices.sweepStart = 0;
    choices.sweepStop = 1200;
    choices.sweepStep = 7;
    choices.windowSize = QSize(1111, 555);
    choices.splitterSizes = QList<int> { 0, 870 };
    choices.countsChannelsShown = { true, false, true, false };
    choices.sweepChannelsShown = { false, false, false, true };
    choices.countsLogScale = true;
    choices.histogramLogScale = false;
    choices.saveFolder = dir->path();
    {
        // The inner scope destroys this QSettings, which writes the values to disk before the file
        // is opened again for reading.
        QSettings settings(iniFile, QSettings::IniFormat);
        choices.write(settings);
    }
    const QSettings settings(iniFile, QSettings::IniFormat);
    QCOMPARE(described(WindowChoices::read(settings)), described(choices));
    // 3 sweep levels + window size + splitter + 4 channels × 2 + 2 log scales + folder = 16, so
    // every field is set and none of them compares equal just by being absent on both sides.
    QCOMPARE(described(choices).size(), 16);
}

void WindowChoicesTest::nothingStored()
{
    const QSettings settings(iniFile, QSettings::IniFormat);
    QCOMPARE(described(WindowChoices::read(settings)), QStringList());
    // Nothing set, nothing written.
    {
        QSettings writable(iniFile, QSettings::IniFormat);
        WindowChoices().write(writable);
    }
    // Writing an empty set may leave the file absent or blank, and either passes.
    QVERIFY(!QFile::exists(iniFile) || fileContents(iniFile).trimmed().isEmpty());
}

void WindowChoicesTest::badValuesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("kept");

    const QByteArray good = "[Sweep]\nStart=100\nStop=900\nStep=20\n";
    const QStringList goodKept { "sweepStart=100", "sweepStop=900", "sweepStep=20" };
    QTest::newRow("levels as stored") << good << goodKept;
    QTest::newRow("level not a number") << QByteArray("[Sweep]\nStart=abc\nStop=900\n") << QStringList { "sweepStop=900" };
    QTest::newRow("level with a unit") << QByteArray("[Sweep]\nStart=500 mV\n") << QStringList();
    // Both are rejected: fractions and exponent notation are not whole numbers as stored text,
    // even though 5e2 is 500.
    QTest::newRow("level not whole") << QByteArray("[Sweep]\nStart=12.5\nStep=5e2\n") << QStringList();
    // roundTrip stores 1200 and reads it back, so 1201 is just past the accepted upper end.
    QTest::newRow("level above the range") << QByteArray("[Sweep]\nStop=1201\n") << QStringList();
    QTest::newRow("level below the range") << QByteArray("[Sweep]\nStep=-3\n") << QStringList();
    QTest::newRow("level of another type") << QByteArray("[Sweep]\nStart=@Size(1 2)\nStop=@ByteArray(900)\n") << QStringList();
    // This number lies past the range of a 64-bit integer, and the read rejects it instead of
    // wrapping or clamping.
    QTest::newRow("level far out") << QByteArray("[Sweep]\nStart=99999999999999999999\n") << QStringList();
    QTest::newRow("window size") << QByteArray("[Window]\nSize=@Size(800 500)\n") << QStringList { "windowSize=800x500" };
    QTest::newRow("window size as text") << QByteArray("[Window]\nSize=800 500\n") << QStringList();
    // A zero width makes the size empty, so it is rejected.
    QTest::newRow("window size empty") << QByteArray("[Window]\nSize=@Size(0 500)\n") << QStringList();
    QTest::newRow("window size negative") << QByteArray("[Window]\nSize=@Size(-1 -1)\n") << QStringList();
    QTest::newRow("window size beyond any screen") << QByteArray("[Window]\nSize=@Size(100000 500)\n") << QStringList();
    // QSettings parses a comma-separated INI value as a string list, which here holds the two
    // sizes.
    QTest::newRow("splitter") << QByteArray("[Window]\nSplitterSizes=220, 700\n") << QStringList { "splitterSizes=220,700" };
    QTest::newRow("splitter with one size") << QByteArray("[Window]\nSplitterSizes=220\n") << QStringList();
    QTest::newRow("splitter with three sizes") << QByteArray("[Window]\nSplitterSizes=1, 2, 3\n") << QStringList();
    QTest::newRow("splitter not numbers") << QByteArray("[Window]\nSplitterSizes=a, b\n") << QStringList();
    QTest::newRow("splitter negative") << QByteArray("[Window]\nSplitterSizes=-5, 100\n") << QStringList();
    // The expected order follows described: the channel line comes before both log scales.
    QTest::newRow("switches") << QByteArray("[Counts]\nLogScale=true\nChannel1Shown=false\n[Histogram]\nLogScale=false\n")
                              << QStringList { "countsChannel1=false", "countsLogScale=true", "histogramLogScale=false" };
    // Only true or false count as a switch; "1" and an empty value are dropped.
    QTest::newRow("switch not true or false") << QByteArray("[Counts]\nLogScale=banana\nChannel0Shown=1\n[Histogram]\nLogScale=\n")
                                              << QStringList();
    QTest::newRow("switch of another type") << QByteArray("[Sweep]\nChannel2Shown=@Size(1 1)\n") << QStringList();
    QTest::newRow("channel beyond the four") << QByteArray("[Sweep]\nChannel4Shown=false\n") << QStringList();
    QTest::newRow("folder relative") << QByteArray("[Files]\nLastFolder=relative/folder\n") << QStringList();
    QTest::newRow("folder gone") << QByteArray("[Files]\nLastFolder=/nonexistent/tavik-folder\n") << QStringList();
    QTest::newRow("folder a list") << QByteArray("[Files]\nLastFolder=/tmp, /var\n") << QStringList();
}

void WindowChoicesTest::badValuesAreIgnored()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, kept);
    writeFile(iniFile, ini);
    const QSettings settings(iniFile, QSettings::IniFormat);
    // A clean parse shows that an empty result comes from read rejecting the values, not from an
    // unreadable file.
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(described(WindowChoices::read(settings)), kept);
}

void WindowChoicesTest::storedAddressIsNeverWritten_data()
{
    QTest::addColumn<QByteArray>("before");

    QTest::newRow("no address") << QByteArray();
    QTest::newRow("an address") << QByteArray("[General]\nTcpIpAddress=192.168.001.020\n");
    QTest::newRow("an address and old choices")
        << QByteArray("[General]\nTcpIpAddress=10.0.0.7\n\n[Sweep]\nStart=abc\nStop=300\n");
}

void WindowChoicesTest::saveFolderNamedExactly_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("used");

    // The file dialog read the folder data\xB5 as "data\uFFFD", which names
    // the folder data\xEF\xBF\xBD, there as well: another folder.
    QTest::newRow("a name whose bytes were no text") << QStringLiteral(u"data\uFFFD") << false;
    // The folder name has accented and Greek characters that map to bytes and back unchanged, so
    // it is used.
    QTest::newRow("a name of valid characters") << QStringLiteral(u"r\u00E9sultats \u03BC") << true;
}

// A stored folder is used only when its name stands for exactly that folder.
void WindowChoicesTest::saveFolderNamedExactly()
{
    QFETCH(QString, stored);
    QFETCH(bool, used);
    const QByteArray base = QFile::encodeName(dir->path());
    // POSIX mkdir creates the folder from raw bytes, because no QString names it; 0700 gives the
    // owner full access.
    QCOMPARE(::mkdir((base + "/data\xB5").constData(), 0700), 0);
    const QString folder = dir->filePath(stored);
    // For the first row this creates a real folder named by the replacement character, so the read
    // must reject the name even though the folder exists.
    QVERIFY(QDir().mkpath(folder));
    {
        QSettings settings(iniFile, QSettings::IniFormat);
        // setValue bypasses WindowChoices::write, so the read faces the name exactly as stored.
        settings.setValue(QStringLiteral("Files/LastFolder"), folder);
    }
    const QSettings settings(iniFile, QSettings::IniFormat);
    const QString read = WindowChoices::read(settings).saveFolder;
    // Qt cannot name it to remove it with the rest of the directory.
    QCOMPARE(::rmdir((base + "/data\xB5").constData()), 0);
    // Removal comes before the comparison so that a failing comparison still leaves the temporary
    // directory removable.
    QCOMPARE(read, used ? folder : QString());
}

// The choices go beside the stored address, which stays as it was, or absent.
void WindowChoicesTest::storedAddressIsNeverWritten()
{
    QFETCH(QByteArray, before);
    // The "no address" row leaves no file, so the write starts from nothing.
    if (!before.isEmpty())
        writeFile(iniFile, before);
    QString addressBefore;
    {
        const QSettings settings(iniFile, QSettings::IniFormat);
        addressBefore = settings.value(QStringLiteral("TcpIpAddress")).toString();
    }

    WindowChoices choices;
    choices.sweepStart = 10;
    choices.sweepStop = 20;
    choices.windowSize = QSize(900, 400);
    choices.countsLogScale = true;
    {
        QSettings settings(iniFile, QSettings::IniFormat);
        choices.write(settings);
    }

    const QByteArray after = fileContents(iniFile);
    // A raw count of the key in the file text shows that the address was neither added nor
    // duplicated.
    QCOMPARE(after.count("TcpIpAddress"), before.count("TcpIpAddress"));
    const QSettings settings(iniFile, QSettings::IniFormat);
    QCOMPARE(settings.contains(QStringLiteral("TcpIpAddress")), !addressBefore.isEmpty());
    QCOMPARE(settings.value(QStringLiteral("TcpIpAddress")).toString(), addressBefore);
    // Only the choices just written come back: in the third row the old Start=abc and Stop=300
    // have been replaced by 10 and 20.
    QCOMPARE(described(WindowChoices::read(settings)),
             (QStringList { "sweepStart=10", "sweepStop=20", "windowSize=900x400", "countsLogScale=true" }));
}

// The program's own settings are those of the stored address: the same
// organisation and application, in the user's scope.
void WindowChoicesTest::userSettingsOfTheProgram()
{
    // This redirects user-scope native settings into the temporary directory, so the program's
    // default file is created under it instead of the user's real one.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->path());
    QDir(dir->path()).mkpath(QStringLiteral("Morvida"));
    writeFile(dir->filePath(QStringLiteral("Morvida/Kestrava_Calibration.conf")),
              "[General]\nTcpIpAddress=10.1.2.3\n");

    WindowChoices choices;
    choices.sweepStep = 25;
    // write() and read() without arguments use the program's default settings.
    choices.write();
    QCOMPARE(described(WindowChoices::read()), QStringList { "sweepStep=25" });
    // The address in the same file is still read correctly beside the new choices.
    QCOMPARE(StoredAddress::text(), QStringLiteral("10.1.2.3"));
    const QByteArray stored = fileContents(dir->filePath(QStringLiteral("Morvida/Kestrava_Calibration.conf")));
    // On failure the file's contents are printed as the message.
    QVERIFY2(stored.contains("Step=25"), stored.constData());
}

// This runs the tests without a GUI application object, since none of them needs widgets.
QTEST_GUILESS_MAIN(WindowChoicesTest)
#include "tst_windowchoices.moc"
