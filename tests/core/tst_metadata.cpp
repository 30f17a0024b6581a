#include "atomicfile.h"
#include "controlunitlink.h"
#include "counter.h"
#include "countsrecord.h"
#include "countsrun.h"
#include "countstable.h"
#include "datafilemetadata.h"
#include "fakeunit.h"
#include "histogramrun.h"
#include "histogramtable.h"
#include "sweeprun.h"
#include "sweeptable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The metadata of the data files: the record each run gathers as it goes, the
// CSV on the Web file made of it, and the data and metadata written together.
class MetadataTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordOfEachRun_data();
    void recordOfEachRun();
    void levelsReadBeforeTheStartWhenAsked();
    void rawRows();
    void metadataFile();
    void recordingListsItsRuns();
    void resumedRecordingKeepsEarlierRuns_data();
    void resumedRecordingKeepsEarlierRuns();
    void dataUrl_data();
    void dataUrl();
    void writtenTogether();
    void metadataNotWrittenKeepsBoth();
    void metadataNamingTheDataFileAnotherWay();
    void metadataNameTooLongKeepsTheData();
    void urlResolvesToTheDataFile_data();
    void urlResolvesToTheDataFile();

private:
    QJsonObject readJson(const QString &fileName);
    QByteArray contents(const QString &fileName);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ControlUnitLink> link;
    std::unique_ptr<Counter> counter;
};

void MetadataTest::init()
{
    dir.reset(new QTemporaryDir);
    link.reset(new ControlUnitLink);
    link->setAddress(QHostAddress(QHostAddress::LocalHost));
    counter.reset(new Counter(link.get()));
}

void MetadataTest::cleanup()
{
    counter.reset();
    link.reset();
    dir.reset();
}

QJsonObject MetadataTest::readJson(const QString &fileName)
{
    return QJsonDocument::fromJson(contents(fileName)).object();
}

QByteArray MetadataTest::contents(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void MetadataTest::recordOfEachRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("counts") << "counts";
    QTest::newRow("sweep") << "sweep";
    QTest::newRow("histogram") << "histogram";
}

// A gate of the last run read again, a failed reading, and a time constant
// the unit changes: the record counts each, and keeps every stated one once.
void MetadataTest::recordOfEachRun()
{
    QFETCH(QString, kind);
    FakeUnit unit;
    unit.setReply("START", QByteArray("OK"));
    unit.setReply("DAC", QByteArray("OK"));
    unit.setReplies("DATA?", { FakeUnit::scripted(FakeUnit::dataReply(0.5, 1, 1, 1, 1)),
                               FakeUnit::scripted(FakeUnit::dataReply(0.02, 100, 60, 25, 5)),
                               FakeUnit::scripted("[]"),
                               FakeUnit::scripted(FakeUnit::dataReply(0.02, 90, 50, 20, 4)),
                               FakeUnit::scripted(FakeUnit::dataReply(0.04, 80, 40, 15, 3)) });
    // The window knows the levels from its General page, and the reference
    // from its last sweep.
    QVERIFY(counter->readParameters().valid);
    QVERIFY(counter->setReference(120).isSet());
    unit.clearCommands();

    std::unique_ptr<MeasurementRun> run;
    MeasurementRun::Start start;
    const QDateTime before = QDateTime::currentDateTime();
    RunLength length;
    length.readings = 4;
    if (kind == QLatin1String("sweep")) {
        auto *sweep = new SweepRun(counter.get());
        run.reset(sweep);
        start = sweep->start({ 0, 40, 10 }, 0.02);
    } else if (kind == QLatin1String("counts")) {
        auto *counts = new CountsRun(counter.get());
        run.reset(counts);
        start = counts->start(0.02, length);
    } else {
        auto *histogram = new HistogramRun(counter.get());
        run.reset(histogram);
        start = histogram->start(0.02, length);
    }
    QCOMPARE(start, MeasurementRun::Start::Started);
    QVERIFY(run->record().end.isNull());
    QSignalSpy finished(run.get(), &MeasurementRun::finished);
    QVERIFY(finished.wait(5000));

    const QJsonObject record = run->record().toJson();
    QCOMPARE(record["kind"].toString(), kind);
    QCOMPARE(record["unitAddress"].toString(), QStringLiteral("127.0.0.1"));
    QVERIFY(!record["version"].toString().isEmpty());
    const QDateTime started = QDateTime::fromString(record["start"].toString(), Qt::ISODateWithMs);
    const QDateTime ended = QDateTime::fromString(record["end"].toString(), Qt::ISODateWithMs);
    QVERIFY(record["start"].toString().contains(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$"))));
    QVERIFY(started >= before.addMSecs(-1) && started <= ended && ended <= QDateTime::currentDateTime());
    QCOMPARE(record["timeConstantAsked"].toDouble(), 0.02);
    QCOMPARE(record["timeConstantsStated"].toArray(), (QJsonArray { 0.02, 0.04 }));
    QCOMPARE(record["triggerLevelsAtStart"].toObject(),
             (QJsonObject { { "Trigger0", 250 }, { "Trigger1", 300 }, { "Trigger2", 0 }, { "Trigger3", 1200 } }));
    QCOMPARE(record["referenceAtStart"].toInt(), 120);
    // A counts or histogram run of 4 readings gives 4 rows: its failed one is
    // read again. A sweep measures each of its 4 levels once.
    QCOMPARE(record["readingsTaken"].toInt(), kind == QLatin1String("sweep") ? 4 : 5);
    QCOMPARE(record["readingsFailed"].toInt(), 1);
    // The sweep reads its last level again: it came before a whole gate of
    // the time constant it states had passed since its reference was set.
    QCOMPARE(record["readingsReadAgain"].toInt(), kind == QLatin1String("sweep") ? 2 : 1);
    QCOMPARE(record.contains("sweepPlan"), kind == QLatin1String("sweep"));
    if (kind == QLatin1String("sweep"))
        QCOMPARE(record["sweepPlan"].toObject(),
                 (QJsonObject { { "start", 0 }, { "stop", 40 }, { "step", 10 }, { "levels", 4 } }));
    QCOMPARE(record.contains("binsAddedUp"), kind == QLatin1String("histogram"));
    // Nothing asked the unit for its levels: the window's run sends what it did.
    QCOMPARE(unit.commands().count("PARAMS?\r\n"), 0);
}

// A run that must tell its levels and does not know them reads them before
// its START; one that knows them does not ask again, and one not asked to
// reads none.
void MetadataTest::levelsReadBeforeTheStartWhenAsked()
{
    FakeUnit unit;
    unit.setReply("DATA?", FakeUnit::dataReply(0.02, 100, 60, 25, 5));
    RunLength length;
    length.readings = 1;
    const QList<QPair<bool, QList<QByteArray>>> runs {
        { false, { "START 0.02" } },
        { true, { "PARAMS?\r\n", "START 0.02" } },
        { true, { "START 0.02" } },
    };
    for (const auto &expected : runs) {
        unit.clearCommands();
        CountsRun run(counter.get());
        run.setReadsLevelsAtStart(expected.first);
        QSignalSpy finished(&run, &MeasurementRun::finished);
        QCOMPARE(run.start(0.02, length), MeasurementRun::Start::Started);
        QVERIFY(finished.wait(3000));
        // The unit may answer the first poll with the gate before the START:
        // it is read again.
        QCOMPARE(unit.commands().mid(0, expected.second.size()), expected.second);
        const QJsonValue level3 = run.record().toJson()["triggerLevelsAtStart"].toObject()["Trigger3"];
        QCOMPARE(level3.isNull(), !expected.first);
        if (expected.first)
            QCOMPARE(level3.toInt(), 1200);
    }
}

// --raw: the gate's counts and its length, for counts, sweep and histogram.
void MetadataTest::rawRows()
{
    const CountsReading reading = CountsReading::fromReply(FakeUnit::dataReply(0.05, 1000, 600, 250, 50), 0.1);
    QCOMPARE(CountsTable::headerLine(RowValues::Counts), QByteArray("Seconds\tChannel0\tChannel1\tChannel2\tChannel3\tGate\r\n"));
    QCOMPARE(CountsTable::rowValues(1.5, reading, RowValues::Counts),
             (QVector<QJsonValue> { 1.5, 1000, 600, 250, 50, 0.05 }));
    QCOMPARE(CountsTable::rowValues(1.5, reading), (QVector<QJsonValue> { 1.5, 20000, 12000, 5000, 1000 }));
    QCOMPARE(SweepTable::rowValues(30, reading, RowValues::Counts),
             (QVector<QJsonValue> { 30, 1000, 600, 250, 50, 0.05 }));
    QCOMPARE(HistogramTable::columns(RowValues::Counts),
             (QStringList { "Seconds", "Bin0", "Bin1", "Bin2", "Bin3", "Gate" }));
    // The sweep's own header stays as it is.
    QCOMPARE(SweepTable::headerLine(), QByteArray("Reference\tChannel0\tChannel1\tChannel2\tChannel3\r\n"));

    FakeUnit unit;
    unit.setReply("START", QByteArray("OK"));
    unit.setReplies("DATA?", { FakeUnit::scripted(FakeUnit::dataReply(0.02, 100, 60, 25, 5)),
                               FakeUnit::scripted(FakeUnit::dataReply(0.02, 90, 50, 20, 4)) });
    HistogramRun run(counter.get());
    QSignalSpy finished(&run, &MeasurementRun::finished);
    RunLength length;
    length.readings = 2;
    QCOMPARE(run.start(0.02, length), MeasurementRun::Start::Started);
    QVERIFY(finished.wait(3000));
    QCOMPARE(run.heights(), (QVector<double> { 80, 65, 36, 9 }));
    QCOMPARE(run.gateSeconds(), 0.04);
}

// The file a reader of CSV on the Web takes: the data file's name, its
// dialect, and each column's unit.
void MetadataTest::metadataFile()
{
    RunRecord record;
    record.kind = QStringLiteral("sweep");
    DataFileMetadata metadata(SweepTable::schema());
    metadata.setRun(record);
    const QJsonObject json = metadata.toJson(QStringLiteral("/data/lab/scan.tsv"));
    QCOMPARE(json["@context"].toString(), QStringLiteral("http://www.w3.org/ns/csvw"));
    QCOMPARE(json["url"].toString(), QStringLiteral("scan.tsv"));
    QCOMPARE(json["dialect"].toObject(), (QJsonObject { { "delimiter", "\t" },
                                                        { "lineTerminators", QJsonArray { "\r\n" } },
                                                        { "header", true },
                                                        { "headerRowCount", 1 } }));
    QStringList names;
    QStringList units;
    for (const QJsonValue &column : json["tableSchema"].toObject()["columns"].toArray()) {
        names << column["name"].toString();
        units << column["tavik:unit"].toString();
        QVERIFY(!column["titles"].toString().isEmpty());
    }
    QCOMPARE(names, SweepTable::columns());
    QCOMPARE(units, (QStringList { "mV", "counts per second", "counts per second", "counts per second",
                                   "counts per second" }));
    QCOMPARE(json["tavik:run"].toObject()["kind"].toString(), QStringLiteral("sweep"));
    QVERIFY(!json.contains("tavik:runs"));

    DataFileMetadata rows(CountsTable::schema(RowValues::Counts), DataFileMetadata::Format::JsonLines);
    const QJsonObject jsonLines = rows.toJson(QStringLiteral("-"));
    QVERIFY(!jsonLines.contains("dialect"));
    QCOMPARE(jsonLines["tableSchema"].toObject()["columns"].toArray().last()["tavik:unit"].toString(),
             QStringLiteral("s"));
    QVERIFY(jsonLines["tavik:rowValues"].toString().startsWith(QStringLiteral("counts, beside")));
    // The histogram's bins are counts, with their gate or without.
    for (const RowValues values : { RowValues::Rates, RowValues::Counts }) {
        const QJsonArray bins = DataFileMetadata(HistogramTable::schema(values))
                                    .toJson(QStringLiteral("bars.txt"))["tableSchema"]
                                    .toObject()["columns"]
                                    .toArray();
        QCOMPARE(bins[1]["tavik:unit"].toString(), QStringLiteral("counts"));
        QCOMPARE(bins.last()["name"].toString(), values == RowValues::Counts ? QStringLiteral("Gate")
                                                                             : QStringLiteral("Bin3"));
    }
}

void MetadataTest::recordingListsItsRuns()
{
    DataFileMetadata recording(CountsTable::schema());
    RunRecord run;
    run.readingsTaken = 1;
    recording.addRecordedRun(run);
    run.readingsTaken = 5;
    recording.updateLastRun(run);
    run.readingsTaken = 2;
    recording.addRecordedRun(run);
    const QJsonArray runs = recording.toJson(QStringLiteral("record.txt"))["tavik:runs"].toArray();
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0]["readingsTaken"].toInt(), 5);
    QCOMPARE(runs[1]["readingsTaken"].toInt(), 2);
}

void MetadataTest::resumedRecordingKeepsEarlierRuns_data()
{
    QTest::addColumn<QByteArray>("besideIt");
    QTest::addColumn<int>("keptRuns");
    QTest::addColumn<int>("notDescribed");

    const QByteArray run = R"({"readingsTaken": 4})";
    const auto metadata = [&](const QByteArray &url, const QByteArray &runs, const QByteArray &more = "") {
        return R"({"url": ")" + url + R"(", "tavik:runs": [)" + runs + "]" + more + "}";
    };
    QTest::newRow("describes both") << metadata("record.txt", run + "," + run) << 2 << 0;
    QTest::newRow("none") << QByteArray() << 0 << 2;
    QTest::newRow("not JSON") << QByteArray("{\"url\": \"record.txt\", ") << 0 << 2;
    QTest::newRow("of another file") << metadata("other.txt", run + "," + run) << 0 << 2;
    QTest::newRow("one run of two") << metadata("record.txt", run) << 0 << 2;
    QTest::newRow("a run that is no record") << metadata("record.txt", run + ",3") << 0 << 2;
    QTest::newRow("one described, one said not to be")
        << metadata("record.txt", run, R"(, "tavik:earlierRunsNotDescribed": 1)") << 1 << 1;
}

// A recording resumed in a file that holds two runs keeps their records from
// the metadata beside it, when that describes them all; else it says how many
// it does not describe, and describes none of them wrongly.
void MetadataTest::resumedRecordingKeepsEarlierRuns()
{
    QFETCH(QByteArray, besideIt);
    QFETCH(int, keptRuns);
    QFETCH(int, notDescribed);
    const QString fileName = dir->filePath(QStringLiteral("record.txt"));
    QFile data(fileName);
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write(CountsRecord::headerLine(QDateTime::currentDateTime()) + "0.1\t1\t2\t3\t4\r\n"
               + CountsRecord::headerLine(QDateTime::currentDateTime()));
    data.close();
    QCOMPARE(CountsRecord::runCount(fileName), 2);
    if (!besideIt.isEmpty())
        QVERIFY(AtomicFile::write(DataFileMetadata::fileNameFor(fileName), besideIt, nullptr));

    DataFileMetadata recording(CountsTable::schema());
    recording.keepEarlierRuns(fileName, CountsRecord::runCount(fileName));
    RunRecord run;
    run.readingsTaken = 7;
    recording.addRecordedRun(run);
    const QJsonObject json = recording.toJson(fileName);
    const QJsonArray runs = json["tavik:runs"].toArray();
    QCOMPARE(runs.size(), keptRuns + 1);
    for (int kept = 0; kept < keptRuns; ++kept)
        QCOMPARE(runs[kept]["readingsTaken"].toInt(), 4);
    QCOMPARE(runs.last()["readingsTaken"].toInt(), 7);
    QCOMPARE(json["tavik:earlierRunsNotDescribed"].toInt(), notDescribed);
    QCOMPARE(json.contains("tavik:earlierRunsNotDescribed"), notDescribed > 0);
}

void MetadataTest::dataUrl_data()
{
    QTest::addColumn<QString>("metadataFile");
    QTest::addColumn<QString>("url");
    QTest::newRow("beside its data") << "/tmp/run.tsv-metadata.json" << "run.tsv";
    QTest::newRow("a name of its own") << "meta.json" << "-";
    QTest::newRow("the suffix alone") << "-metadata.json" << "-";
}

void MetadataTest::dataUrl()
{
    QFETCH(QString, metadataFile);
    QFETCH(QString, url);
    QCOMPARE(DataFileMetadata::dataUrlFor(metadataFile), url);
    QCOMPARE(DataFileMetadata::fileNameFor(QStringLiteral("scan.tsv")), QStringLiteral("scan.tsv-metadata.json"));
}

void MetadataTest::writtenTogether()
{
    const QString data = dir->filePath(QStringLiteral("scan.tsv"));
    const QString metadata = DataFileMetadata::fileNameFor(data);
    QString failed;
    QString error;
    QVERIFY(AtomicFile::writeWithMetadata(data, "rows\r\n", metadata, "{}", &failed, &error));
    QCOMPARE(contents(data), QByteArray("rows\r\n"));
    QCOMPARE(contents(metadata), QByteArray("{}"));
    // Without a metadata name, the data alone.
    QVERIFY(AtomicFile::writeWithMetadata(data, "new\r\n", QString(), QByteArray(), &failed, &error));
    QCOMPARE(contents(data), QByteArray("new\r\n"));
    QCOMPARE(contents(metadata), QByteArray("{}"));
}

// A metadata file that cannot be written leaves the data file as it was:
// neither is replaced by one that the other does not describe.
void MetadataTest::metadataNotWrittenKeepsBoth()
{
    const QString data = dir->filePath(QStringLiteral("scan.tsv"));
    const QString metadata = dir->filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(metadata));
    QVERIFY(AtomicFile::write(data, "old\r\n"));
    QString failed;
    QString error;
    QVERIFY(!AtomicFile::writeWithMetadata(data, "new\r\n", metadata, "{}", &failed, &error));
    QCOMPARE(failed, metadata);
    QVERIFY(!error.isEmpty());
    QCOMPARE(contents(data), QByteArray("old\r\n"));
    // The data that cannot be written leaves the metadata as it was.
    const QString dataFolder = dir->filePath(QStringLiteral("data-folder"));
    QVERIFY(QDir().mkpath(dataFolder));
    const QString besideIt = dir->filePath(QStringLiteral("old-metadata.json"));
    QVERIFY(AtomicFile::write(besideIt, "old"));
    QVERIFY(!AtomicFile::writeWithMetadata(dataFolder, "new\r\n", besideIt, "{}", &failed, &error));
    QCOMPARE(failed, dataFolder);
    QCOMPARE(contents(besideIt), QByteArray("old"));
    // No temporary file is left behind.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A metadata name that is the data file under another spelling must not
// replace the rows with the metadata.
void MetadataTest::metadataNamingTheDataFileAnotherWay()
{
    const QString data = dir->filePath(QStringLiteral("scan.tsv"));
    const QString sameFile = dir->path() + QStringLiteral("/./scan.tsv");
    QString failed;
    QString error;
    const bool written = AtomicFile::writeWithMetadata(data, "rows\r\n", sameFile, "{}", &failed, &error);
    QVERIFY2(!written || contents(data) == QByteArray("rows\r\n"), contents(data).constData());
}

// A data file name near the longest a folder takes: the metadata's name,
// 14 characters longer, is too long. Its temporary file opens (unnamed) and
// the name fails only as it is given: the data must not have replaced the
// old file by then.
void MetadataTest::metadataNameTooLongKeepsTheData()
{
    const QString data = dir->filePath(QString(243, QLatin1Char('a')) + QStringLiteral(".tsv"));
    QVERIFY(AtomicFile::write(data, "old\r\n"));
    QString failed;
    QString error;
    const bool written = AtomicFile::writeWithMetadata(data, "new\r\n", DataFileMetadata::fileNameFor(data), "{}",
                                                       &failed, &error);
    QVERIFY2(written || contents(data) == QByteArray("old\r\n"),
             qPrintable(QStringLiteral("%1: %2; the data file holds %3")
                            .arg(failed.right(30), error, QString::fromLatin1(contents(data).trimmed()))));
}

void MetadataTest::urlResolvesToTheDataFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("hash") << QStringLiteral("run #3.tsv");
    QTest::newRow("percent") << QStringLiteral("50% gain.tsv");
    QTest::newRow("question mark") << QStringLiteral("why?.tsv");
}

// The "url" of a CSV on the Web metadata file is a URL, resolved against the
// metadata file's own: it must lead back to the data file whatever its name.
void MetadataTest::urlResolvesToTheDataFile()
{
    QFETCH(QString, fileName);
    const QString data = dir->filePath(fileName);
    const QJsonObject json = DataFileMetadata(CountsTable::schema()).toJson(data);
    const QUrl base = QUrl::fromLocalFile(DataFileMetadata::fileNameFor(data));
    const QUrl resolved = base.resolved(QUrl(json["url"].toString(), QUrl::StrictMode));
    QCOMPARE(resolved.toLocalFile(), data);
}

QTEST_GUILESS_MAIN(MetadataTest)

#include "tst_metadata.moc"
