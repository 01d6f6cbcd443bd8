// The records file shared by every process that saves into one folder, and the
// render files themselves, as a crash, a second writer or a hand edit leaves them.

#include "library/RecordsFile.h"
#include "library/RenderLibrary.h"

#include "LibraryTestSupport.h"

#include "imaging/ImageFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <csignal>
#include <functional>

namespace {

// What a child process of this test does, told through the environment.
const char *const kWriterFolder = "VELMORA_TEST_WRITER_FOLDER";
// Used twice by the writer: as the label of each render and as the photo name its file is saved
// under, so two writers with different names produce different file names.
const char *const kWriterName = "VELMORA_TEST_WRITER_NAME";
// Zero is the endless mode. An unset or unreadable number is also read as zero, so a writer
// started without this variable would run until it is killed.
const char *const kWriterCount = "VELMORA_TEST_WRITER_COUNT";

// Leaves sourcePath unset and fills the other text fields with fixed values. Two calls with the
// same arguments therefore give equal records, which lets the tests compare whole lists.
RenderRecord recordOf(const QString &file, double createdAt = 1)
{
    RenderRecord record;
    record.file = file;
    record.tool = QStringLiteral("skyReplace");
    record.label = QStringLiteral("Alpine");
    record.resolution = QStringLiteral("2K");
    record.createdAt = createdAt;
    return record;
}

QStringList hiddenLeftovers(const QString &folder)
{
    // Names that start with a dot are left out of a Qt directory listing unless QDir::Hidden is
    // given. Without that flag this list would be empty whatever the folder holds.
    return QDir(folder).entryList({QStringLiteral(".velmora-*")}, QDir::Files | QDir::Hidden);
}

// The order of the two members matters. They are destroyed in reverse, so a QProcess still running
// is ended by its destructor before the temporary folder it writes into is removed.
class RecordsFileTest : public CleanPreferences
{
protected:
    // Starts this test program again as a writer that saves and records `count`
    // renders into the folder (count 0: until it is killed).
    QProcess *startWriter(const QString &folder, const QString &name, int count)
    {
        auto *process = new QProcess;
        // setProcessEnvironment replaces the whole environment, so the child starts from a copy of
        // this process's variables and gets the three extra ones on top.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kWriterFolder), folder);
        environment.insert(QString::fromLatin1(kWriterName), name);
        environment.insert(QString::fromLatin1(kWriterCount), QString::number(count));
        process->setProcessEnvironment(environment);
        // Messages the child writes to standard error show up in this program's own error output,
        // while its standard output stays in the QProcess object.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=RecordWriterChild.SavesAndRecords")});
        // EXPECT is used because an ASSERT would return without a value, which does not compile in
        // a function that returns a pointer. The process is handed to m_processes even when
        // starting failed.
        EXPECT_TRUE(process->waitForStarted());
        m_processes.emplace_back(process);
        return process;
    }

    QTemporaryDir m_folder;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

// Not a test of its own: the body of the writer processes started above.
TEST(RecordWriterChild, SavesAndRecords)
{
    // In an ordinary run of the test program the variable is missing and the text is empty, so the
    // body is skipped and the endless loop below is never entered by accident.
    const QString folder = qEnvironmentVariable(kWriterFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a writer process";
    const QString name = qEnvironmentVariable(kWriterName);
    const int count = qEnvironmentVariableIntValue(kWriterCount);
    RenderLibrary library;
    library.useFolder(QUrl::fromLocalFile(folder));
    for (int i = 0; count == 0 || i < count; ++i) {
        const Render render = makeRender(Mode::skyReplace, name, QStringLiteral("2K"), {64, 48});
        // The image is saved before record is called, because the saved URL is one of its
        // arguments. A kill between the two steps can leave an image without a record, but no
        // record that names an unsaved image.
        library.record(render, library.save(render, name), std::nullopt);
    }
}

TEST_F(RecordsFileTest, TwoProcessesRecordingTogetherKeepEveryRecord)
{
    constexpr int kEach = 30;
    // Both writers are started before either is waited for, so their saves and records overlap in
    // time.
    QProcess *first = startWriter(m_folder.path(), QStringLiteral("first"), kEach);
    QProcess *second = startWriter(m_folder.path(), QStringLiteral("second"), kEach);
    for (QProcess *writer : {first, second}) {
        // A writer gets up to two minutes. A failed check in the child makes its exit code
        // nonzero, which carries the failure over to this test.
        ASSERT_TRUE(writer->waitForFinished(120'000));
        ASSERT_EQ(writer->exitCode(), 0);
    }

    const RecordsReading reading = readRecords(readBytes(QDir(m_folder.path()).filePath(QStringLiteral("renders.json"))));
    EXPECT_TRUE(reading.intact());
    QSet<QString> files;
    for (const RenderRecord &record : reading.records)
        files.insert(record.file);
    // The list counts duplicates and the set does not. With 30 renders from each writer both must
    // be 60: a lost record lowers both, a name recorded twice lowers just the set.
    EXPECT_EQ(reading.records.size(), 2 * kEach);
    EXPECT_EQ(files.size(), 2 * kEach);
    const QStringList pngs = QDir(m_folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    // Comparing the two sets checks both directions: each image has a record, and each record has
    // an image.
    EXPECT_EQ(QSet<QString>(pngs.cbegin(), pngs.cend()), files);
    EXPECT_TRUE(hiddenLeftovers(m_folder.path()).isEmpty());
}

TEST_F(RecordsFileTest, ASaveKilledAtAnyMomentLeavesNoEmptyOrPartialRender)
{
    // The rounds share one folder, so later writers start with the images, records and hidden
    // files that earlier kills left there.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Counting first lets the wait below look for new images. With round % 3 the kill comes
        // after at least 1, 2 or 3 new ones; for example, 4 images before round 2 means waiting
        // until there are more than 6.
        const int before = QDir(m_folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size();
        // A count of 0 keeps the writer saving, so it cannot finish by itself before the signal
        // reaches it.
        QProcess *writer = startWriter(m_folder.path(), QStringLiteral("killed"), 0);
        // Killed as soon as its work shows, in the middle of the next save.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size() > before + round % 3,
                                 60'000);
        ::kill(pid_t(writer->processId()), SIGKILL);
        // Waiting also collects the ended process. Until then its process id still exists, and the
        // sweep at the end tells leftovers apart by whether their process is alive. The exit code
        // is not checked, since the process was killed.
        ASSERT_TRUE(writer->waitForFinished(10'000));
    }

    // No QDir::Hidden here, so temporary files under dotted names are passed over. What is checked
    // is what a user would see as a finished render.
    QDirIterator pngs(m_folder.path(), {QStringLiteral("*.png")}, QDir::Files);
    int count = 0;
    while (pngs.hasNext()) {
        const QString file = pngs.next();
        SCOPED_TRACE(file.toStdString());
        ++count;
        // An empty file would be a name reserved but never filled. Decoding, in the next check,
        // catches a file that was cut off partway.
        EXPECT_GT(QFileInfo(file).size(), 0);
        EXPECT_TRUE(decodeImage(file, ImagePurpose::render));
    }
    // Each round waited for at least one new image, so six rounds leave six or more. This also
    // keeps the loop above from passing with nothing to look at.
    EXPECT_GE(count, 6);

    // What the killed writers left under hidden names goes at the next start.
    RenderLibrary library;
    library.useFolder(QUrl::fromLocalFile(m_folder.path()));
    EXPECT_TRUE(hiddenLeftovers(m_folder.path()).isEmpty()) << hiddenLeftovers(m_folder.path()).join(u' ').toStdString();
    EXPECT_TRUE(readRecords(readBytes(QDir(m_folder.path()).filePath(QStringLiteral("renders.json")))).intact());
}

TEST_F(RecordsFileTest, OnlyLeftoversOfProcessesThatAreGoneAreSwept)
{
    // A short command that has already ended supplies a process that is known to be gone.
    QProcess finished;
    finished.start(QStringLiteral("true"));
    ASSERT_TRUE(finished.waitForFinished());
    // QProcess reports 0 as the id once the program has finished, and 0 would not do as an owner
    // in the file names, so the fixed number is used in that case.
    const qint64 gone = finished.processId() > 0 ? finished.processId() : 999'999;
    // This test is its own example of a living process, so a file carrying its id has to survive
    // the sweep.
    const qint64 alive = QCoreApplication::applicationPid();

    const QDir folder(m_folder.path());
    const QString goneSave = QStringLiteral(".velmora-save-%1-Ab12Cd.png").arg(gone);
    const QString goneRecords = QStringLiteral(".velmora-records-%1-Xy34Zw.json").arg(gone);
    const QString aliveSave = QStringLiteral(".velmora-save-%1-Ef56Gh.png").arg(alive);
    // Shares the hidden prefix but has no process id in its name. A sweep that matched on the
    // prefix alone would delete it.
    const QString someoneElses = QStringLiteral(".velmora-notes");
    for (const QString &name : {goneSave, goneRecords, aliveSave, someoneElses})
        ASSERT_TRUE(writeBytesTo(folder.filePath(name), "partial"));

    // Called directly on the records file, so the outcome depends on the sweep alone and not on
    // what else a library does when it opens a folder.
    RecordsFile(m_folder.path()).sweepLeftovers();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(goneSave)));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(goneRecords)));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(aliveSave)));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(someoneElses)));
}

TEST_F(RecordsFileTest, ABadRecordIsSkippedAndReportedWhileTheGoodOnesStay)
{
    const QString records = QDir(m_folder.path()).filePath(QStringLiteral("renders.json"));
    // Each row gives the text on disk, the file names that must survive and the number of entries
    // reported as skipped. In the second row the numeric file name, the text, the null and the
    // textual createdAt make 4, while the unknown key "extra" does not spoil its record. A torn
    // tail and a text that is not JSON count as 1 each.
    const struct {
        const char *name;
        QByteArray json;
        QStringList kept;
        int skipped;
    } cases[] = {
        {"an object lacking keys",
         R"([{"file":"a.png","tool":"aiEdit","label":"A","resolution":"1K","createdAt":1},{"file":"x.png"},)"
         R"({"file":"b.png","tool":"aiEdit","label":"B","resolution":"1K","createdAt":2}])",
         {QStringLiteral("a.png"), QStringLiteral("b.png")}, 1},
        {"values of the wrong type",
         R"([{"file":7,"tool":"aiEdit","label":"A","resolution":"1K","createdAt":1},"text",null,)"
         R"({"file":"b.png","tool":"aiEdit","label":"B","resolution":"1K","createdAt":"soon"},)"
         R"({"file":"c.png","tool":"aiEdit","label":"C","resolution":"1K","createdAt":3,"extra":{"nested":[1,2]}}])",
         {QStringLiteral("c.png")}, 4},
        {"a file cut short",
         R"([{"file":"a.png","tool":"aiEdit","label":"A","resolution":"1K","createdAt":1},{"file":"b.p)",
         {QStringLiteral("a.png")}, 1},
        {"not JSON at all", "renders", {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the images and the set-aside file of the previous case. The check at the end
        // expects the plain name renders-unreadable.json, which must be free each time.
        QDir(m_folder.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder.path()));
        ASSERT_TRUE(writeBytesTo(records, c.json));

        RenderLibrary library;
        library.useFolder(QUrl::fromLocalFile(m_folder.path()));
        QStringList files;
        for (const RenderRecord &record : library.records())
            files.append(record.file);
        EXPECT_EQ(files, c.kept);
        EXPECT_EQ(library.skippedRecords(), c.skipped);

        // The next record joins the good ones; the file as it was stays beside them.
        const Render render = makeRender(Mode::aiEdit, QStringLiteral("New"), QStringLiteral("1K"));
        // The damaged text is moved aside when the first record is written after it was read, so
        // this call is what produces both files checked below.
        library.record(render, library.save(render, QStringLiteral("IMG")), std::nullopt);
        const RecordsReading written = readRecords(readBytes(records));
        EXPECT_TRUE(written.intact());
        EXPECT_EQ(written.records.size(), c.kept.size() + 1);
        // The list in memory and the list on disk must agree after the write, order included.
        EXPECT_EQ(written.records, library.records());
        EXPECT_EQ(readBytes(QDir(m_folder.path()).filePath(QStringLiteral("renders-unreadable.json"))), c.json);
    }
}

TEST_F(RecordsFileTest, TheFileStaysAJsonArrayWhateverTheNamesHold)
{
    QList<RenderRecord> records;
    // These names hold characters that JSON requires to be escaped, plus text outside ASCII. The
    // hexadecimal escape for the bell ends at the dot, because a dot is not a hexadecimal digit.
    const QString names[] = {
        QStringLiteral("tab\there.png"), QStringLiteral("line\nbreak.png"), QStringLiteral("quote\"and\\slash.png"),
        QStringLiteral("bell\x07.png"), QStringLiteral("Grüße – 雲 🌅.png"), QStringLiteral("plain.png"),
    };
    // Each record gets a fractional time, beginning with 0.125 * 3.1 = 0.3875, so the encoder has
    // to write fractions too.
    double time = 0.125;
    for (const QString &name : names)
        records.append(recordOf(name, time *= 3.1));
    records[0].sourcePath = QStringLiteral("/photos/with\ttab.jpg");
    // This value has 15 significant digits. A number format with the usual six would turn it into
    // 789123000 and fail the exact comparison below.
    records[1].createdAt = 789'123'456.789012;

    const QByteArray json = encodeRecords(records);
    QJsonParseError error;
    // Qt's own parser is the judge here. Reading back with readRecords alone would miss a mistake
    // that encoder and reader share.
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(document.isArray());
    ASSERT_EQ(document.array().size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject object = document.array().at(i).toObject();
        EXPECT_EQ(object.value(QLatin1String("file")).toString(), records[i].file);
        // An exact comparison of doubles: the text must carry enough digits to give back the same
        // value, not merely a close one.
        EXPECT_EQ(object.value(QLatin1String("createdAt")).toDouble(), records[i].createdAt);
    }
    EXPECT_EQ(readRecords(json).records, records);
    // What another JSON writer makes of the same records reads back the same.
    EXPECT_EQ(readRecords(document.toJson(QJsonDocument::Indented)).records, records);
}

TEST_F(RecordsFileTest, ALinkLeadingOutOfTheFolderIsNeitherListedNorOpened)
{
    QTemporaryDir elsewhere;
    const Render render = makeRender(Mode::aiEdit, QStringLiteral("Out"), QStringLiteral("1K"));
    const QString outside = elsewhere.filePath(QStringLiteral("private.png"));
    // The link's target is a real PNG. If it could not be decoded, render would return nothing for
    // that reason and the test would prove nothing about links.
    ASSERT_TRUE(writeBytesTo(outside, encodeImage(render.image, ImageFileType::png, 1)));
    const QDir folder(m_folder.path());
    ASSERT_TRUE(QFile::link(outside, folder.filePath(QStringLiteral("leads-out.png"))));
    ASSERT_TRUE(writeBytesTo(folder.filePath(QStringLiteral("inside.png")), encodeImage(render.image, ImageFileType::png, 1)));
    // A link whose target lies in the same folder is accepted, which shows that the target decides
    // and not the mere fact of being a link.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("inside.png")), folder.filePath(QStringLiteral("alias.png"))));
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath(QStringLiteral("sub"))));
    // A folder behind a name ending in .png, so the extension alone must not make it pass as a
    // render.
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("sub")), folder.filePath(QStringLiteral("folder-link.png"))));
    ASSERT_TRUE(writeBytesTo(folder.filePath(QStringLiteral("renders.json")),
                             encodeRecords({recordOf(QStringLiteral("leads-out.png")), recordOf(QStringLiteral("inside.png")),
                                            recordOf(QStringLiteral("alias.png")), recordOf(QStringLiteral("folder-link.png"))})));

    RenderLibrary library;
    library.useFolder(QUrl::fromLocalFile(m_folder.path()));
    QStringList listed;
    for (const RenderRecord &record : library.recentRenders(12))
        listed.append(record.file);
    // The last record comes first, so alias.png precedes inside.png although it was written after
    // it in the file.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("alias.png"), QStringLiteral("inside.png")}));
    // render is asked directly with a record, so the refusal does not depend on the list having
    // filtered it out before.
    EXPECT_FALSE(library.render(recordOf(QStringLiteral("leads-out.png"))));
    EXPECT_FALSE(library.render(recordOf(QStringLiteral("folder-link.png"))));
    EXPECT_TRUE(library.render(recordOf(QStringLiteral("alias.png"))));
}

// A save appends to the text on disk; any other change writes the file anew. Either
// way a reader finds exactly the records the change made.
TEST_F(RecordsFileTest, AppendedAndChangedRecordsReadBackExactly)
{
    const QString path = QDir(m_folder.path()).filePath(QStringLiteral("renders.json"));
    // The file object closes at the end of the call, so the text is on disk before update reads
    // it. A failed ASSERT in here leaves this lambda and not the whole test.
    const auto writeText = [&](const QByteArray &text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    };
    const auto onDisk = [&] {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    QList<RenderRecord> three = {recordOf(QStringLiteral("a.png"), 1), recordOf(QStringLiteral("b.png"), 2),
                                 recordOf(QStringLiteral("c.png"), 3)};
    three[1].label = QStringLiteral("A label long enough that it is not among the shared ones, \"quoted\" too");
    three[2].sourcePath = QStringLiteral("/photos/c.jpg");
    // Indented by another JSON writer, with a key spelled with an escape.
    QByteArray indented = QJsonDocument::fromJson(encodeRecords(three)).toJson(QJsonDocument::Indented);
    // The escape stands for the letter o, so the key still reads as "tool" and the reader must
    // decode keys as well as values. It also marks the old text: a list encoded anew would not
    // spell the key this way.
    indented.replace("\"tool\"", "\"t\\u006fol\"");

    // The change is kept as a function so that one and the same edit can be applied to a plain
    // list and to the file. keepsText tells whether the old text must still open the file
    // afterwards.
    struct Case {
        const char *name;
        QByteArray text;
        QList<RenderRecord> before;
        std::function<void(QList<RenderRecord> &)> change;
        bool keepsText;
    };
    const RenderRecord added = recordOf(QStringLiteral("new.png"), 4);
    const std::vector<Case> cases = {
        {"append to another writer's text", indented, three, [&](auto &r) { r.append(added); }, true},
        {"append to an empty array", "[ ]\n", {}, [&](auto &r) { r.append(added); }, true},
        {"change a label in the middle", indented, three, [](auto &r) { r[1].label = QStringLiteral("Storm"); }, false},
        {"remove the first", indented, three, [](auto &r) { r.removeFirst(); }, false},
        {"drop a source path", indented, three, [](auto &r) { r[2].sourcePath.reset(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeText(c.text);
        QList<RenderRecord> expected = c.before;
        // Applying the change to a plain list gives the expected result without going through the
        // code under test.
        c.change(expected);

        // A new object for each case knows nothing of the file yet, so its first update has to
        // work from the text just written.
        RecordsFile records(m_folder.path());
        const std::optional<QList<RenderRecord>> written = records.update(c.change);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, expected);
        const QByteArray text = onDisk();
        const RecordsReading reading = readRecords(text);
        EXPECT_TRUE(reading.intact());
        EXPECT_EQ(reading.records, expected);
        EXPECT_TRUE(QJsonDocument::fromJson(text).isArray());
        // Everything before the last closing bracket must survive an append, since new records go
        // in just ahead of it. For "[ ]\n" the part that is kept is "[ ".
        const QByteArray kept = c.text.left(c.text.lastIndexOf(']'));
        EXPECT_EQ(text.startsWith(kept), c.keepsText);
        // A second save by the same object, from what it remembers of the file.
        expected.append(recordOf(QStringLiteral("second.png"), 5));
        // The object has now written the file once itself. If what it remembers, such as where the
        // list ends, were out of date after either kind of write, this second append would damage
        // the text or lose records.
        ASSERT_TRUE(records.update([](auto &r) { r.append(recordOf(QStringLiteral("second.png"), 5)); }));
        EXPECT_EQ(readRecords(onDisk()).records, expected);
    }
}
