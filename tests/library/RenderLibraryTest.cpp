/*
 * Exercises a RenderLibrary from outside: its stored settings, the names and contents of the
 * images it saves, and the records it keeps about them. Saving and recording are separate steps,
 * so a test usually makes a render, passes the URL from save to record, and then compares
 * records() with renders.json on disk. A second library built on the same preferences plays the
 * part of a restart or of another process. Background work reports through futures, whose
 * callbacks need a running event loop, so those tests wait with qWaitFor.
 */
#include "library/RenderLibrary.h"

#include "LibraryTestSupport.h"

#include "Fixtures.h"
#include "imaging/ImageFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QTest>

#include <latch>

namespace {

QString fileName(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

// Tests that leave the folder alone work in the default one. m_elsewhere supplies places outside
// it, for chosen folders and for files the library must refuse.
class RenderLibraryTest : public CleanPreferences
{
protected:
    QString folderFile(const RenderLibrary &library, const QString &name) const
    {
        // Asks the library for its folder on each call, so the path follows a change of folder
        // during a test.
        return QDir(library.folderURL().toLocalFile()).filePath(name);
    }

    // Two renders saved into the library's folder, not yet recorded.
    struct SavedPair {
        Render a;
        Render b;
        QUrl aFile;
        QUrl bFile;
    };
    // The two files get different names, IMG-Alpine-2K.png and IMG-edit-1K.png, so neither needs a
    // number. The library is not const here because saving writes into its folder.
    static SavedPair saveTwo(RenderLibrary &library)
    {
        SavedPair saved{makeRender(Mode::skyReplace, QStringLiteral("Alpine"), QStringLiteral("2K")),
                        makeRender(Mode::aiEdit, QStringLiteral("Snow"), QStringLiteral("1K")), {}, {}};
        saved.aFile = library.save(saved.a, QStringLiteral("IMG"));
        saved.bFile = library.save(saved.b, QStringLiteral("IMG"));
        return saved;
    }

    QTemporaryDir m_elsewhere;
};

} // namespace

TEST_F(RenderLibraryTest, FreshInstallationSavesAutomaticallyIntoPicturesVelmora)
{
    RenderLibrary library;
    EXPECT_TRUE(library.autoSave());
    EXPECT_EQ(library.folderURL(), QUrl::fromLocalFile(defaultFolderPath()));
    EXPECT_EQ(library.folderURL(), RenderLibrary::defaultFolder());
    EXPECT_TRUE(library.usingDefaultFolder());
    // The default folder does not count as being accessed; a folder the user chose does, as the
    // folder switching test shows.
    EXPECT_FALSE(library.accessing());
    EXPECT_TRUE(library.records().isEmpty());
    // Building a library and reading its records must not create the folder. It appears when
    // something is saved or the folder is revealed.
    EXPECT_FALSE(QFileInfo::exists(defaultFolderPath()));
}

TEST_F(RenderLibraryTest, AutoSaveIsWrittenOnEveryChangeAndOnlyThen)
{
    {
        RenderLibrary library;
        QSignalSpy changed(&library, &RenderLibrary::autoSaveChanged);
        // On is already the value without a stored setting, so setting it again must not send a
        // signal.
        library.setAutoSave(true);
        EXPECT_EQ(changed.count(), 0);
        library.setAutoSave(false);
        EXPECT_EQ(changed.count(), 1);
        library.setAutoSave(false);
        EXPECT_EQ(changed.count(), 1);
    }
    // A new library reads the setting from the preferences, so this shows that the value was
    // stored and not just held in memory.
    EXPECT_FALSE(RenderLibrary().autoSave());

    // Stored values of another kind fall back to on. Even the number 0 does not count as off here.
    for (const QVariant &stored : {QVariant(QStringLiteral("maybe")), QVariant(0), QVariant(QStringList())}) {
        QSettings().setValue(QStringLiteral("autoSave"), stored);
        EXPECT_TRUE(RenderLibrary().autoSave()) << stored.toString().toStdString();
    }
}

TEST_F(RenderLibraryTest, FileNameComponentReplacesSeparatorsAndTrimsSpaces)
{
    // Separators are replaced one for one, so "//::" becomes four dashes and is not shortened. In
    // " : " the outer spaces go and the colon becomes a dash. Nothing in gives nothing out.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Golden Hour"), QStringLiteral("Golden Hour")},
        {QStringLiteral("a/b:c\\d"), QStringLiteral("a-b-c-d")},
        {QStringLiteral("//::"), QStringLiteral("----")},
        {QStringLiteral(" \t Alpine \t "), QStringLiteral("Alpine")},
        {QStringLiteral(" : "), QStringLiteral("-")},
        {QStringLiteral("line\n"), QStringLiteral("line\n")}, // line breaks are not trimmed
        {QString(), QString()},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(RenderLibrary::fileNameComponent(text), expected) << text.toStdString();
}

TEST_F(RenderLibraryTest, SavedFilesAreNamedFromPhotoTagAndDetail)
{
    RenderLibrary library;
    struct Case {
        const char *photo;
        Render render;
        const char *expected;
    };
    // The rows share one library and one folder, so their order counts: the first three ask for
    // the same name and get none, -2 and -3. A sky render is named by its label, while upscales
    // and edits use a fixed word and leave the label out. In the last row photo and label are
    // cleaned separately before they are joined.
    const Case cases[] = {
        {"IMG", makeRender(Mode::skyReplace, QStringLiteral("Alpine"), QStringLiteral("2K")), "IMG-Alpine-2K.png"},
        {"IMG", makeRender(Mode::skyReplace, QStringLiteral("Alpine"), QStringLiteral("2K")), "IMG-Alpine-2K-2.png"},
        {"IMG", makeRender(Mode::skyReplace, QStringLiteral("Alpine"), QStringLiteral("2K")), "IMG-Alpine-2K-3.png"},
        {"IMG", makeRender(Mode::upscale, QStringLiteral("Upscale 2x"), QStringLiteral("2x")), "IMG-upscale-2x.png"},
        {"IMG", makeRender(Mode::aiEdit, QStringLiteral("Make it snow"), QStringLiteral("4K")), "IMG-edit-4K.png"},
        {" My:Photo/1 ", makeRender(Mode::skyReplace, QStringLiteral("Sky\\Blue: Dawn "), QStringLiteral("0.5K")),
         "My-Photo-1-Sky-Blue- Dawn-0.5K.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const QUrl url = library.save(c.render, QString::fromUtf8(c.photo));
        EXPECT_EQ(url, QUrl::fromLocalFile(folderFile(library, QString::fromUtf8(c.expected))));
    }
    // Saving alone touches neither the list in memory nor the file on disk; both wait for record.
    EXPECT_TRUE(library.records().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folderFile(library, QStringLiteral("renders.json"))));
}

TEST_F(RenderLibraryTest, SavedFileHoldsTheUnadjustedImageAsPNGAndNothingElse)
{
    RenderLibrary library;
    Render render = makeRender(Mode::skyReplace, QStringLiteral("Alpine"), QStringLiteral("2K"));
    // Adjustments belong to the render and are not baked into the saved pixels. If they were, the
    // colours compared below would differ.
    render.adjustments.exposure = 1.5;
    const QUrl url = library.save(render, QStringLiteral("IMG"));

    // The eight bytes that open any PNG file, so the format is checked by content and not by the
    // extension.
    EXPECT_TRUE(readBytes(url.toLocalFile()).startsWith("\x89PNG\r\n\x1a\n"));
    const std::optional<QImage> written = decodeImage(url.toLocalFile(), ImagePurpose::render);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), render.image.size());
    // Both corners and a point inside are compared. PNG is lossless, so the colours must match
    // exactly. The point (47, 31) needs an image of at least 48 by 32 pixels.
    for (const QPoint p : {QPoint(0, 0), QPoint(47, 31), QPoint(20, 10)})
        EXPECT_EQ(written->pixelColor(p), render.image.pixelColor(p));
    // Only the finished file: no placeholder or temporary file is left behind.
    EXPECT_EQ(QDir(library.folderURL().toLocalFile()).entryList(QDir::Files), QStringList{fileName(url)});
}

TEST_F(RenderLibraryTest, SaveFailuresAreReportedWithADescription)
{
    RenderLibrary library;
    // A folder cannot be created below a regular file, whatever rights the user has, so this
    // failure does not depend on permissions.
    const QString blocker = m_elsewhere.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeBytes(blocker, "not a folder"));
    // Choosing an unusable folder does not fail by itself. The error comes out when save tries to
    // write there.
    library.useFolder(QUrl::fromLocalFile(blocker + QStringLiteral("/renders")));

    try {
        (void)library.save(makeRender(Mode::aiEdit, QStringLiteral("x"), QStringLiteral("1K")), QStringLiteral("IMG"));
        ADD_FAILURE() << "saving into a folder below a file succeeded";
    } catch (const RenderSaveError &error) {
        EXPECT_FALSE(error.description().isEmpty());
    }

    // Back to a folder that can be written, so the next failure comes from the image and not from
    // the place.
    library.resetFolder();
    Render empty = makeRender(Mode::aiEdit, QStringLiteral("x"), QStringLiteral("1K"));
    empty.image = QImage();
    try {
        (void)library.save(empty, QStringLiteral("IMG"));
        ADD_FAILURE() << "saving an empty image succeeded";
    } catch (const RenderSaveError &error) {
        // The encoder's own description is passed on unchanged to the caller of save.
        EXPECT_EQ(error.description(), description(ImageEncodingError::encodeFailed));
    }
    // A failed save must not leave its reserved name behind as an empty file. A folder that does
    // not exist gives an empty list as well.
    EXPECT_TRUE(QDir(defaultFolderPath()).entryList(QDir::Files).isEmpty());
}

TEST_F(RenderLibraryTest, SavesStartedTogetherNeverShareAName)
{
    RenderLibrary library;
    const Render render = makeRender(Mode::skyReplace, QStringLiteral("Alpine"), QStringLiteral("2K"), {600, 400});
    // A job carries the wanted name and not a final one. All eight threads get the same job, so
    // the free number has to be found while the file is written.
    const RenderFileJob job = library.saveJob(render, QStringLiteral("IMG"));
    constexpr int kSaves = 8;

    QThreadPool pool;
    // One thread for each save, so that they run together even on a machine with fewer cores than
    // saves.
    pool.setMaxThreadCount(kSaves);
    QList<QFuture<QString>> saves;
    for (int i = 0; i < kSaves; ++i)
        saves.append(QtConcurrent::run(&pool, [job] { return writeRenderFile(job); }));

    QStringList names;
    // result waits for its save to finish, so all files are complete before the names are
    // compared.
    for (QFuture<QString> &save : saves)
        names.append(QFileInfo(save.result()).fileName());
    QStringList expected{QStringLiteral("IMG-Alpine-2K.png")};
    // The numbers must run from 2 to 8 without a gap, so a thread that loses the race for a name
    // moves on to the next one and skips none.
    for (int n = 2; n <= kSaves; ++n)
        expected.append(QStringLiteral("IMG-Alpine-2K-%1.png").arg(n));
    // Which thread gets which name is open, so both lists are sorted and compared as sets.
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    for (const QString &name : names) {
        // Eight different names could still hold mixed or unfinished data. Each file is decoded to
        // show that no thread wrote into another's image.
        const std::optional<QImage> image = decodeImage(folderFile(library, name), ImagePurpose::render);
        ASSERT_TRUE(image) << name.toStdString();
        EXPECT_EQ(image->size(), QSize(600, 400));
    }
}

TEST_F(RenderLibraryTest, NamesTakenAtTheSameMomentAreAllDifferent)
{
    // Threads released together race for the same names, round after round.
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    QThreadPool pool;
    // The latch needs all six tasks to be running at once. With fewer threads the ones waiting on
    // it would block the pool and the test would hang.
    pool.setMaxThreadCount(kThreads);
    // A very small image keeps encoding short, so the threads are still close together when they
    // compete for a name.
    QImage tiny(4, 4, QImage::Format_RGBX8888);
    tiny.fill(Qt::darkCyan);
    for (int round = 0; round < kRounds; ++round) {
        // A new base name for each round means the race starts again with no name taken.
        const RenderFileJob job{m_elsewhere.path(), QStringLiteral("race-%1").arg(round), tiny};
        std::latch start(kThreads);
        QList<QFuture<QString>> reservations;
        for (int i = 0; i < kThreads; ++i) {
            // Capturing by reference is allowed because the results are collected further down in
            // the same round, before the job and the latch go out of scope.
            reservations.append(QtConcurrent::run(&pool, [&] {
                start.arrive_and_wait();
                return writeRenderFile(job);
            }));
        }
        QSet<QString> names;
        for (QFuture<QString> &reservation : reservations)
            names.insert(reservation.result());
        // Two threads with the same name would shrink the set below six. The ASSERT stops at the
        // first such round and reports it.
        ASSERT_EQ(names.size(), kThreads) << "round " << round;
    }
}

TEST_F(RenderLibraryTest, BackgroundSaveDeliversOnTheMainThread)
{
    RenderLibrary library;
    // The callbacks are tied to this object. It lives in the test's thread, so they run there and
    // not on the worker that wrote the file.
    QObject context;
    std::optional<QUrl> delivered;
    bool onMainThread = false;
    library.saveInBackground(makeRender(Mode::upscale, QStringLiteral("Upscale"), QStringLiteral("2x")),
                             QStringLiteral("IMG"))
        .then(&context, [&](const QUrl &url) {
            onMainThread = QThread::currentThread() == context.thread();
            delivered = url;
        });
    // The callback is delivered through the event loop, which qWaitFor keeps running. Blocking on
    // the future instead would leave it undelivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(fileName(*delivered), QStringLiteral("IMG-upscale-2x.png"));

    std::optional<QString> failure;
    // A default render has no image, so encoding fails and the error travels through the future.
    Render empty;
    library.saveInBackground(empty, QStringLiteral("IMG"))
        .then(&context, [](const QUrl &url) { return url; })
        .onFailed(&context, [&](const RenderSaveError &error) {
            failure = error.description();
            // The handler has to return what the chain carries, a QUrl. The value itself is not
            // used.
            return QUrl();
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }));
}

TEST_F(RenderLibraryTest, UpscaleReloadsWithOneKAndItsFactorAsDetail)
{
    RenderLibrary library;
    const Render render = makeRender(Mode::upscale, QStringLiteral("Upscale 2x"), QStringLiteral("2x"), {800, 400});
    const QUrl url = library.save(render, QStringLiteral("IMG"));
    // The photo does not exist. Its path is just noted in the record, so recording does not need
    // the file.
    const QUrl photo = QUrl::fromLocalFile(QStringLiteral("/photos/IMG.jpg"));
    library.record(render, url, photo);

    ASSERT_EQ(library.records().size(), 1);
    const RenderRecord &record = library.records().first();
    EXPECT_EQ(record.file, QStringLiteral("IMG-upscale-2x.png"));
    EXPECT_EQ(record.tool, QStringLiteral("upscale"));
    EXPECT_EQ(record.resolution, QStringLiteral("2x"));
    EXPECT_EQ(record.sourcePath, QStringLiteral("/photos/IMG.jpg"));

    const std::optional<Render> reloaded = library.render(record);
    ASSERT_TRUE(reloaded);
    // The id is not part of the record, so a reloaded render gets a new one and cannot be matched
    // with the old render by id.
    EXPECT_NE(reloaded->id, render.id);
    EXPECT_EQ(reloaded->tool, Mode::upscale);
    EXPECT_EQ(reloaded->label, QStringLiteral("Upscale 2x"));
    // "2x" is a factor and names no output resolution, so the resolution falls back to one while
    // the text itself is kept as the detail.
    EXPECT_EQ(reloaded->resolution, OutputResolution::one);
    EXPECT_EQ(reloaded->detail, QStringLiteral("2x"));
    // How long the render took is not recorded, so it comes back as zero.
    EXPECT_EQ(reloaded->elapsed, 0);
    EXPECT_EQ(reloaded->image.size(), QSize(800, 400));
    // The thumbnail is made from the reloaded image with its proportions kept: 800 by 400 scaled
    // by 0.4 gives 320 by 160.
    EXPECT_EQ(reloaded->thumbnail.size(), QSize(320, 160));
    EXPECT_EQ(reloaded->savedURL, url);
    EXPECT_TRUE(reloaded->adjustments.isNeutral());
    // Compared in whole milliseconds, because the record holds the time as a floating-point number
    // of seconds.
    EXPECT_EQ(reloaded->createdAt.toMSecsSinceEpoch(), render.createdAt.toMSecsSinceEpoch());

    // Two levels of optional answer two questions: the outer one whether the callback has run, the
    // inner one whether a render was found. With a single level a missing file would look like a
    // callback still pending.
    std::optional<std::optional<Render>> loaded;
    QObject context;
    library.loadRender(record).then(&context, [&](const std::optional<Render> &r) { loaded = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }));
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->detail, QStringLiteral("2x"));
}

TEST_F(RenderLibraryTest, RecordingTheSameFileAgainReplacesItsRecordAndMovesItLast)
{
    RenderLibrary library;
    const auto [a, b, aFile, bFile] = saveTwo(library);
    QSignalSpy changed(&library, &RenderLibrary::recordsChanged);

    library.record(a, aFile, std::nullopt);
    library.record(b, bFile, std::nullopt);
    // The copy keeps all but the label. The library recognises the record by its file name, so the
    // new label replaces the old one.
    Render again = a;
    again.label = QStringLiteral("Alpine again");
    library.record(again, aFile, std::nullopt);

    ASSERT_EQ(library.records().size(), 2);
    // The replaced record leaves its first place and goes to the end, which also makes it the most
    // recent in recentRenders.
    EXPECT_EQ(library.records()[0].file, fileName(bFile));
    EXPECT_EQ(library.records()[1].file, fileName(aFile));
    EXPECT_EQ(library.records()[1].label, QStringLiteral("Alpine again"));
    EXPECT_FALSE(library.records()[1].sourcePath.has_value());
    // One signal for each call to record, including the one that replaced a record and left the
    // count the same.
    EXPECT_EQ(changed.count(), 3);

    // The file holds the same list, compactly, and reads back equal.
    const QByteArray json = readBytes(folderFile(library, QStringLiteral("renders.json")));
    EXPECT_FALSE(json.contains('\n'));
    // A record without a source photo leaves the key out altogether and does not write a null.
    EXPECT_FALSE(json.contains("sourcePath"));
    EXPECT_EQ(decodeRecords(json), library.records());
    EXPECT_EQ(RenderLibrary().records(), library.records());
}

TEST_F(RenderLibraryTest, RecordsWrittenInTheBackgroundShowAtOnceAndReachTheFileInOrder)
{
    RenderLibrary library;
    const auto [a, b, aFile, bFile] = saveTwo(library);
    // Another process's record, written meanwhile, joins them.
    RenderLibrary other;
    const Render c = makeRender(Mode::upscale, QStringLiteral("Upscaled"), QStringLiteral("2x"));
    // This record reaches the disk after the first library has read the folder, so that library
    // does not know of it yet.
    other.record(c, other.save(c, QStringLiteral("IMG")), std::nullopt);

    library.recordInBackground(a, aFile, std::nullopt);
    library.recordInBackground(b, bFile, std::nullopt);
    // Both records are in memory as soon as the calls return. The other library's record is still
    // unknown, since it is picked up when the file is written.
    ASSERT_EQ(library.records().size(), 2);
    EXPECT_EQ(library.records()[0].file, fileName(aFile));
    EXPECT_EQ(library.records()[1].file, fileName(bFile));

    const auto onDisk = [&] {
        // A file that is missing or cannot be decoded counts as an empty list, so the wait below
        // simply tries again.
        return decodeRecords(readBytes(folderFile(library, QStringLiteral("renders.json")))).value_or(QList<RenderRecord>());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return onDisk().size() == 3; }));
    // The merged list comes back to the library through the event loop, some time after the file
    // is complete, so it needs a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.records().size() == 3; }));
    const QList<RenderRecord> written = onDisk();
    EXPECT_EQ(library.records(), written);
    // The other library's record was on disk first and keeps place 0. The two background records
    // follow in the order they were handed over.
    EXPECT_EQ(written[1].file, fileName(aFile));
    EXPECT_EQ(written[2].file, fileName(bFile));

    // A render whose file is not in the folder is not recorded.
    library.recordInBackground(a, QUrl::fromLocalFile(m_elsewhere.filePath(QStringLiteral("export.png"))), std::nullopt);
    EXPECT_EQ(library.records().size(), 3);
}

TEST_F(RenderLibraryTest, OnlyFilesDirectlyInTheOutputFolderAreRecorded)
{
    RenderLibrary library;
    const Render render = makeRender(Mode::skyReplace, QStringLiteral("Alpine"), QStringLiteral("2K"));
    const QString folder = library.folderURL().toLocalFile();
    QDir().mkpath(folder + QStringLiteral("/sub"));

    // Three refusals: another folder, a folder below the output folder, and a URL that is no local
    // file. Each is passed over without an error or an exception.
    library.record(render, QUrl::fromLocalFile(m_elsewhere.filePath(QStringLiteral("export.png"))), std::nullopt);
    library.record(render, QUrl::fromLocalFile(folder + QStringLiteral("/sub/export.png")), std::nullopt);
    library.record(render, QUrl(QStringLiteral("https://example.com/export.png")), std::nullopt);
    EXPECT_TRUE(library.records().isEmpty());
    // A refused render must not even create an empty records file.
    EXPECT_FALSE(QFileInfo::exists(folderFile(library, QStringLiteral("renders.json"))));

    // The path is resolved before it is compared, so this one counts as directly in the folder. No
    // export.png exists, which shows that record does not look for the file.
    library.record(render, QUrl::fromLocalFile(folder + QStringLiteral("/sub/../export.png")), std::nullopt);
    ASSERT_EQ(library.records().size(), 1);
    EXPECT_EQ(library.records().first().file, QStringLiteral("export.png"));
}

TEST_F(RenderLibraryTest, DeletedRenderFilesAreSkippedButKept)
{
    RenderLibrary library;
    QList<QUrl> files;
    for (const char *label : {"One", "Two", "Three"}) {
        const Render render = makeRender(Mode::skyReplace, QString::fromUtf8(label), QStringLiteral("1K"));
        files.append(library.save(render, QStringLiteral("IMG")));
        library.record(render, files.last(), std::nullopt);
    }
    // The middle one is removed, so the result shows a gap being closed and not just a shorter
    // end.
    ASSERT_TRUE(QFile::remove(files[1].toLocalFile()));

    const QList<RenderRecord> recent = library.recentRenders(12);
    // The newest comes first, and the record whose file is gone is passed over without taking up a
    // place.
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].label, QStringLiteral("Three"));
    EXPECT_EQ(recent[1].label, QStringLiteral("One"));
    EXPECT_EQ(library.recentRenders(1).size(), 1);
    EXPECT_TRUE(library.recentRenders(0).isEmpty());

    // The missing file is left out when listing, but its record stays in memory and on disk. If
    // the file comes back, its render can be listed again.
    EXPECT_EQ(library.records().size(), 3);
    EXPECT_EQ(decodeRecords(readBytes(folderFile(library, QStringLiteral("renders.json"))))->size(), 3);
    EXPECT_FALSE(library.render(library.records()[1]));
}

TEST_F(RenderLibraryTest, RecordsAreReadAsWrittenByHand)
{
    struct Case {
        const char *name;
        const char *tool;
        const char *resolution;
        Mode mode;
        OutputResolution outputResolution;
    };
    // An unknown tool is read as a sky replacement and an unknown resolution as one. The text from
    // the file stays as the detail, so "8K" is still shown as written.
    const Case cases[] = {
        {"unknown tool", "paint", "2K", Mode::skyReplace, OutputResolution::two},
        {"edit", "aiEdit", "0.5K", Mode::aiEdit, OutputResolution::half},
        {"sky", "skyReplace", "4K", Mode::skyReplace, OutputResolution::four},
        {"unknown resolution", "aiEdit", "8K", Mode::aiEdit, OutputResolution::one},
    };
    const QString folder = defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The records below name this file. Without a real image, render would return nothing and the
    // mode and resolution could not be checked.
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(64, 40), folder + QStringLiteral("/hand.png")));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Here sourcePath is an explicit null, which must read the same as a missing key.
        const QString json = QStringLiteral(R"([{"file":"hand.png","sourcePath":null,"tool":"%1","label":"Made",)"
                                            R"("resolution":"%2","createdAt":700000000.5}])")
                                 .arg(QString::fromUtf8(c.tool), QString::fromUtf8(c.resolution));
        ASSERT_TRUE(writeBytes(folder + QStringLiteral("/renders.json"), json.toUtf8()));
        RenderLibrary library;
        ASSERT_EQ(library.records().size(), 1);
        EXPECT_FALSE(library.records().first().sourcePath.has_value());
        const std::optional<Render> render = library.render(library.records().first());
        ASSERT_TRUE(render);
        EXPECT_EQ(render->tool, c.mode);
        EXPECT_EQ(render->resolution, c.outputResolution);
        EXPECT_EQ(render->detail, QString::fromUtf8(c.resolution));
        // The stored seconds count from the start of 2001 in UTC. 700000000.5 seconds later is 8
        // March 2023, 20:26:40, and the half second becomes 500 milliseconds.
        EXPECT_EQ(render->createdAt, QDateTime(QDate(2023, 3, 8), QTime(20, 26, 40, 500), Qt::UTC));
    }
}

TEST_F(RenderLibraryTest, RecordsNamingFilesOutsideTheFolderAreNeverOpened)
{
    const QString folder = defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(16, 16), m_elsewhere.filePath(QStringLiteral("outside.png"))));
    RenderRecord record;
    // The relative path climbs out of the folder through "..", so joining it to the folder leads
    // to the real file outside.
    record.file = QDir(folder).relativeFilePath(m_elsewhere.filePath(QStringLiteral("outside.png")));
    record.tool = QStringLiteral("skyReplace");
    // Makes sure the path does reach the image. Otherwise the refusals below could come from a
    // file that is simply missing.
    ASSERT_TRUE(QFileInfo::exists(QDir(folder).filePath(record.file)));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/renders.json"), encodeRecords({record})));

    RenderLibrary library;
    // The record itself is well formed and stays in the list. The check on its place comes when
    // the file is listed or opened.
    ASSERT_EQ(library.records().size(), 1);
    EXPECT_TRUE(library.recentRenders(12).isEmpty());
    EXPECT_FALSE(library.render(record));
}

TEST_F(RenderLibraryTest, SwitchingFoldersShowsThatFoldersRecordsAndResettingReturns)
{
    RenderLibrary library;
    const Render render = makeRender(Mode::skyReplace, QStringLiteral("Alpine"), QStringLiteral("2K"));
    library.record(render, library.save(render, QStringLiteral("Default")), std::nullopt);
    const QList<RenderRecord> defaultRecords = library.records();

    const QString chosen = m_elsewhere.filePath(QStringLiteral("Chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    RenderRecord theirs;
    theirs.file = QStringLiteral("theirs.png");
    theirs.tool = QStringLiteral("aiEdit");
    theirs.label = QStringLiteral("Theirs");
    theirs.resolution = QStringLiteral("1K");
    // The list names theirs.png, which is not there. records() shows what the file says, whether
    // or not the images exist.
    ASSERT_TRUE(writeBytes(chosen + QStringLiteral("/renders.json"), encodeRecords({theirs})));

    QSignalSpy folderChanged(&library, &RenderLibrary::folderURLChanged);
    QSignalSpy accessingChanged(&library, &RenderLibrary::accessingChanged);
    // An empty URL leaves the folder as it is and sends no signal.
    library.chooseFolder(QUrl()); // the dialog was cancelled
    EXPECT_EQ(folderChanged.count(), 0);

    library.chooseFolder(QUrl::fromLocalFile(chosen));
    EXPECT_EQ(library.folderURL(), QUrl::fromLocalFile(chosen));
    EXPECT_FALSE(library.usingDefaultFolder());
    EXPECT_TRUE(library.accessing());
    EXPECT_EQ(library.records(), QList<RenderRecord>{theirs});
    // The path is stored as bytes in the file system's own encoding, so it has to be read back as
    // bytes and not as text.
    EXPECT_EQ(QSettings().value(QStringLiteral("renderFolderBookmark")).toByteArray(), QFile::encodeName(chosen));
    EXPECT_EQ(folderChanged.count(), 1);
    EXPECT_EQ(accessingChanged.count(), 1);

    // The next start finds the chosen folder again.
    {
        RenderLibrary restarted;
        EXPECT_EQ(restarted.folderURL(), QUrl::fromLocalFile(chosen));
        EXPECT_TRUE(restarted.accessing());
        EXPECT_EQ(restarted.records(), QList<RenderRecord>{theirs});
    }

    // Using the same folder again notifies nobody.
    QSignalSpy recordsChanged(&library, &RenderLibrary::recordsChanged);
    // A trailing slash does not make it another folder, so neither the folder nor the records are
    // announced again.
    library.useFolder(QUrl::fromLocalFile(chosen + QStringLiteral("/")));
    EXPECT_EQ(folderChanged.count(), 1);
    EXPECT_EQ(recordsChanged.count(), 0);

    library.resetFolder();
    EXPECT_TRUE(library.usingDefaultFolder());
    EXPECT_FALSE(library.accessing());
    // The default folder's records are shown again as they were, so the time spent in the other
    // folder did not mix the two lists.
    EXPECT_EQ(library.records(), defaultRecords);
    // The key is removed and not overwritten with the default path, so the next start takes the
    // default because nothing is stored.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("renderFolderBookmark")));
}

TEST_F(RenderLibraryTest, AChosenFolderThatIsGoneLeavesTheDefaultForThisRunAndKeepsTheBookmark)
{
    // The path is never created, so the bookmark points to a folder that is missing when the
    // library starts.
    const QString gone = m_elsewhere.filePath(QStringLiteral("Gone"));
    QSettings().setValue(QStringLiteral("renderFolderBookmark"), QFile::encodeName(gone));

    RenderLibrary library;
    EXPECT_TRUE(library.usingDefaultFolder());
    EXPECT_FALSE(library.accessing());
    // Falling back does not rewrite the setting, so a later start can use the chosen folder if it
    // is there again.
    EXPECT_EQ(QSettings().value(QStringLiteral("renderFolderBookmark")).toByteArray(), QFile::encodeName(gone));
}

TEST_F(RenderLibraryTest, UnreadableRecordsAreMovedAsideBeforeTheNextRecordIsWritten)
{
    const QString folder = defaultFolderPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString recordsPath = folder + QStringLiteral("/renders.json");
    const QByteArray lackingLabel =
        R"([{"file":"a.png","tool":"skyReplace","label":"A","resolution":"2K","createdAt":1},)"
        R"({"file":"b.png","tool":"skyReplace","resolution":"2K","createdAt":2}])";
    const QByteArray notJson = "[{\"file\":";

    QStringList asideNames;
    // The first text is valid JSON with one incomplete record, the second breaks off and holds
    // none. Both report one skipped entry, but the first keeps a good record.
    for (const QByteArray &damaged : {lackingLabel, notJson}) {
        ASSERT_TRUE(writeBytes(recordsPath, damaged));
        // A new library in each round, so the damaged file is read from the start.
        RenderLibrary library;
        // A bad object is skipped; the good ones beside it stay.
        const qsizetype good = damaged == lackingLabel ? 1 : 0;
        EXPECT_EQ(library.records().size(), good);
        EXPECT_EQ(library.skippedRecords(), 1);

        const Render render = makeRender(Mode::aiEdit, QStringLiteral("New"), QStringLiteral("1K"));
        library.record(render, library.save(render, QStringLiteral("IMG")), std::nullopt);
        // Recorded twice on purpose. The first write moves the damaged file aside; the second
        // finds a good file and must not set that aside too.
        library.record(render, library.save(render, QStringLiteral("IMG")), std::nullopt);

        // The new list is written, and the damaged file is kept byte for byte beside it.
        EXPECT_EQ(decodeRecords(readBytes(recordsPath))->size(), good + 2);
        const QStringList aside = QDir(folder).entryList({QStringLiteral("renders-unreadable*.json")}, QDir::Files,
                                                         QDir::Name);
        // Exactly one more set-aside file in each round, and the earlier one is still there, so a
        // later damage does not overwrite it.
        ASSERT_EQ(aside.size(), asideNames.size() + 1);
        // In the first round there is one file to look at. In the second the plain name is taken,
        // so the newest is the one with the number 2.
        const QString newest = aside.size() == 1 ? aside.first() : QStringLiteral("renders-unreadable-2.json");
        EXPECT_EQ(readBytes(QDir(folder).filePath(newest)), damaged);
        asideNames = aside;
        ASSERT_TRUE(QFile::remove(recordsPath));
    }
    // The numbered name sorts first because a dash comes before a dot.
    EXPECT_EQ(asideNames, (QStringList{QStringLiteral("renders-unreadable-2.json"), QStringLiteral("renders-unreadable.json")}));
}

namespace {

// Receives what the library asks the desktop to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    // It has to be a slot because the desktop service calls it by its name, given as text. That in
    // turn needs Q_OBJECT and the moc file included at the end.
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

TEST_F(RenderLibraryTest, RevealingCreatesTheFolderAndOpensIt)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asks the session bus whether a file manager service is running. If so the test is skipped,
    // because the request would go there and not to the handler below.
    if (bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "a real file manager would open";

    OpenedUrls opened;
    // From here on file URLs opened through QDesktopServices go to this object and no program is
    // started.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    RenderLibrary library;
    library.revealFolder();
    EXPECT_TRUE(QFileInfo(defaultFolderPath()).isDir());
    // The request may arrive after revealFolder has returned, so the event loop is kept running
    // until it does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(defaultFolderPath())});
    // The handler is set for the whole program. It has to be removed before the receiving object
    // goes out of scope, or a later request would be sent to an object that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

#include "RenderLibraryTest.moc"
