/*
 * Covers the adjust command, which writes a changed copy of a photo, and the renders command,
 * which lists the saved renders. The adjust tests work in a temporary folder. The renders tests
 * use the Velmora folder under the platform's Pictures location, because the command is given no
 * folder of its own. Those that need records create that folder, write renders.json and the images
 * into it, run the command and then delete the whole folder, so the next test starts without their
 * records.
 */
#include "CliRunner.h"
#include "Fixtures.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CliRenders, AdjustWritesTheAdjustedImage)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("grey.png"));
    // One flat colour in a lossless format, so whichever pixel is read below shows the effect of
    // the gamma alone.
    QImage grey(40, 30, QImage::Format_RGBX8888);
    grey.fill(QColor(128, 128, 128));
    ASSERT_TRUE(writeImageFile(grey, photo));
    const QString output = dir.filePath(QStringLiteral("out.png"));

    const CliResult run = runCli({QStringLiteral("adjust"), photo, QStringLiteral("-o"), output,
                                QStringLiteral("--gamma"), QStringLiteral("2")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage adjusted(output);
    ASSERT_EQ(adjusted.size(), QSize(40, 30));
    // Gamma 2 squares the normalised value: (128 / 255)^2 * 255 = 64.25. The tolerance of 1 leaves
    // room for rounding.
    EXPECT_NEAR(adjusted.pixelColor(20, 15).red(), 64, 1);
}

TEST(CliRenders, AdjustRefusesWhatItCannotUse)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(20, 20), photo));
    const QString output = dir.filePath(QStringLiteral("o.png"));
    // In order: a tint that is not a number, a photo that does not exist, and no output path.
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("adjust"), photo, QStringLiteral("-o"), output, QStringLiteral("--tint"),
                      QStringLiteral("warm")},
          QStringList{QStringLiteral("adjust"), dir.filePath(QStringLiteral("missing.png")), QStringLiteral("-o"), output},
          QStringList{QStringLiteral("adjust"), photo}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CliResult run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    }
    // The runs share one output path, so a single check after the loop shows that none of them
    // wrote it.
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(CliRenders, RendersNamesTheOutputFolder)
{
    const CliResult run = runCli({QStringLiteral("renders")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // value(0) gives an empty string when the platform reports no Pictures location, where
    // indexing the list would be invalid.
    const QString pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("folder: ") + QDir(pictures).filePath(QStringLiteral("Velmora"))))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("auto-save: on")));
}

namespace {

QString defaultRenderFolder()
{
    return QDir(QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0))
        .filePath(QStringLiteral("Velmora"));
}

QByteArray recordJson(const QString &file, double createdAt)
{
    QString escaped = file;
    // A raw tab or line break is not allowed inside a JSON string. Only these two are escaped, so
    // the name must hold no quote, backslash or other control character.
    escaped.replace(QLatin1Char('\t'), QStringLiteral("\\t")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // The arg calls are chained, so the name must not contain a place marker such as %1 either:
    // the second call would replace it with the time.
    return QStringLiteral(R"({"file":"%1","tool":"aiEdit","label":"L","resolution":"1K","createdAt":%2})")
        .arg(escaped)
        .arg(createdAt)
        .toUtf8();
}

} // namespace

TEST(CliRenders, NamesWithTabsOrLineBreaksStayOneFieldOnOneLine)
{
    const QDir folder(defaultRenderFolder());
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QString names[] = {QStringLiteral("tab\there.png"), QStringLiteral("line\nbreak.png"), QStringLiteral("plain.png")};
    QByteArray json = "[";
    double time = 700'000'000;
    for (const QString &name : names) {
        ASSERT_TRUE(writeImageFile(makePhotoLikeImage(8, 8), folder.filePath(name)));
        // The text starts as a lone bracket, so a size above 1 means a record is already there and
        // needs a comma after it.
        if (json.size() > 1)
            json += ',';
        json += recordJson(name, time += 60);
    }
    json += ']';
    ASSERT_TRUE(writeBytes(folder.filePath(QStringLiteral("renders.json")), json));

    const CliResult run = runCli({QStringLiteral("renders")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two leading lines, then one for each record. A line break printed as it is would split its
    // record and give six lines.
    ASSERT_EQ(lines.size(), 2 + 3) << run.out.toStdString();
    lines = lines.mid(2);
    QStringList files;
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // A raw tab in the name would make five fields.
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        files.append(fields.last());
    }
    // The names come back in the reverse of their order in the file. The special characters appear
    // as a backslash and a letter, two visible characters.
    EXPECT_EQ(files, (QStringList{QStringLiteral("plain.png"), QStringLiteral("line\\nbreak.png"),
                                  QStringLiteral("tab\\there.png")}));
    QDir(defaultRenderFolder()).removeRecursively();
}

TEST(CliRenders, ABadRecordIsReportedAndTheGoodOnesListed)
{
    const QDir folder(defaultRenderFolder());
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(8, 8), folder.filePath(QStringLiteral("good.png"))));
    // The first record has a file name but none of the other fields, so it cannot be read. It must
    // cost neither the good record after it nor the exit code.
    ASSERT_TRUE(writeBytes(folder.filePath(QStringLiteral("renders.json")),
                           "[{\"file\":\"x.png\"}," + recordJson(QStringLiteral("good.png"), 700'000'000) + "]"));

    const CliResult run = runCli({QStringLiteral("renders")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\tgood.png\n"))) << run.out.toStdString();
    // The count goes to the error stream, which keeps the listing free of anything but its own
    // lines.
    EXPECT_TRUE(run.err.contains(QStringLiteral("skipped 1 unreadable record"))) << run.err.toStdString();
    QDir(defaultRenderFolder()).removeRecursively();
}
