/*
 * Runs the command line through runCli and checks the exit code, the two output streams and the
 * images that the info and preview commands leave behind. A test that needs files writes them into
 * its own QTemporaryDir, which is deleted when the test ends. Sizes and aspects are compared after
 * the EXIF orientation is applied, so the expected values are those of the upright photo. The
 * refusal tests hand over paths that are no usable image and expect status 1 with an error that
 * starts with the program's name.
 */
#include "CliRunner.h"
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A well-formed PNG header claiming width x height, with almost no pixel data.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // CRC-32 as PNG defines it, one bit at a time. The term 0u - (crc & 1u) is all ones when the
    // low bit is set and zero otherwise, so the polynomial is mixed in only for a set bit, without
    // a branch.
    const auto crc32 = [](const QByteArray &bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (char byte : bytes) {
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // PNG stores its integers with the high byte first, whatever the host's order: 20000 is 0x4E20
    // and becomes 00 00 4E 20.
    const auto bigEndian = [](QByteArray &bytes, quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xFF));
    };
    const auto chunk = [&](const char *type, const QByteArray &data) {
        QByteArray out;
        // The length counts the data alone, while the checksum below also covers the four type
        // letters. Mixing up the two ranges would give a malformed file, and the size check would
        // no longer be what refuses it.
        bigEndian(out, quint32(data.size()));
        const QByteArray body = QByteArray(type) + data;
        out += body;
        bigEndian(out, crc32(body));
        return out;
    };
    QByteArray header;
    bigEndian(header, width);
    bigEndian(header, height);
    // These five bytes follow the two 4-byte sizes and complete the 13 bytes that an IHDR chunk
    // must have.
    header += QByteArray::fromHex("0802000000");
    return QByteArray::fromHex("89504E470D0A1A0A") + chunk("IHDR", header)
           + chunk("IDAT", QByteArray::fromHex("789c030000000001")) + chunk("IEND", {});
}

} // namespace

TEST(CliPhoto, InfoPrintsOrientedSizeAndAspect)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("portrait.jpg"));
    // Orientation 6 means a quarter turn, so the stored 400 x 300 is reported as 300 x 400, which
    // reduces to 3:4.
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(400, 300), photo, {.orientation = 6}));

    const CliResult result = runCli({QStringLiteral("info"), photo});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("size: 300 x 400")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("aspect: 3:4")));
}

TEST(CliPhoto, PreviewWritesTheWorkingCopy)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("wide.jpg"));
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(3000, 1000), photo));

    const CliResult result = runCli({QStringLiteral("preview"), photo, QStringLiteral("-o"), output});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The long side shrinks from 3000 to 2048 and the short side follows: 1000 * 2048 / 3000 =
    // 682.67, rounded to 683.
    EXPECT_EQ(QImage(output).size(), QSize(2048, 683));
}

TEST(CliPhoto, BadFilesGiveOneLineAndStatusOne)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(writeBytes(text, "not an image"));

    for (const QStringList &arguments :
         {QStringList{QStringLiteral("info"), text},
          QStringList{QStringLiteral("preview"), text, QStringLiteral("-o"), dir.filePath(QStringLiteral("o.jpg"))},
          QStringList{QStringLiteral("info"), dir.filePath(QStringLiteral("missing.png"))},
          QStringList{QStringLiteral("no-such-command")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CliResult result = runCli(arguments);
        EXPECT_EQ(result.exitCode, 1);
        // Exactly one line break means the message is a single finished line, with no usage text
        // after it.
        EXPECT_EQ(result.err.count(QLatin1Char('\n')), 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("velmora-cli: ")));
    }
}

TEST(CliPhoto, HelpListsTheCommands)
{
    const CliResult result = runCli({QStringLiteral("--help")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains(QStringLiteral("info PHOTO")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("preview PHOTO -o OUT.jpg")));
}

TEST(CliPhoto, RefusalsNameTheirCause)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(writeBytes(text, "not an image"));
    const QString pipe = dir.filePath(QStringLiteral("pipe.jpg"));
    // A blocking open of a FIFO waits for a writer, and none ever comes here. The command has to
    // refuse the path by its type, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString loop = dir.filePath(QStringLiteral("loop.jpg"));
    // The link points at itself, so resolving it never reaches a file.
    ASSERT_TRUE(QFile::link(loop, loop));
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    // The header claims 400 million pixels in a file of well under a hundred bytes, so the refusal
    // has to come from the claimed size and not from the file's length.
    ASSERT_TRUE(writeBytes(huge, pngClaiming(20000, 20000)));

    // Each cause is the text expected right after the path in the error. /dev/zero never reaches
    // an end, so reading it whole would never finish.
    const struct {
        QString path;
        const char *cause;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.jpg")), "no such file"},
        {folder, "a folder, not a file"},
        {loop, "its symbolic links form a loop"},
        {pipe, "not a regular file"},
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {huge, "the image is too large"},
        {text, "not an image of a supported type"},
    };
    for (const auto &c : cases) {
        for (const QString &command : {QStringLiteral("info"), QStringLiteral("preview")}) {
            SCOPED_TRACE((command + QLatin1Char(' ') + c.path).toStdString());
            QStringList arguments{command, c.path};
            // preview gets its output path so that the command is complete and the photo is the
            // only thing left to refuse.
            if (command == QLatin1String("preview"))
                arguments << QStringLiteral("-o") << dir.filePath(QStringLiteral("o.jpg"));
            const CliResult result = runCli(arguments);
            EXPECT_EQ(result.exitCode, 1);
            // Both values go into one arg call, so a percent sign in the path is not taken for a
            // place marker. Text may follow the cause, since only the start is compared.
            EXPECT_TRUE(result.err.startsWith(QStringLiteral("velmora-cli: cannot read %1: %2").arg(c.path, QString::fromLatin1(c.cause))))
                << result.err.toStdString();
        }
    }
}

TEST(CliPhoto, PortraitPhotosOfEveryOrientationPreviewUpright)
{
    QTemporaryDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString photo = dir.filePath(QStringLiteral("o%1.jpg").arg(orientation));
        // Orientations 5 to 8 swap width and height, so those photos are stored as 1200 x 900 and
        // the others as 900 x 1200. All eight must come out as 900 x 1200.
        const QSize stored = orientation >= 5 ? QSize(1200, 900) : QSize(900, 1200);
        ASSERT_TRUE(writeImageFile(makePhotoLikeImage(stored.width(), stored.height()), photo,
                                   {.quality = 90, .orientation = orientation}));
        const QString output = dir.filePath(QStringLiteral("o%1-out.png").arg(orientation));
        const CliResult result = runCli({QStringLiteral("preview"), photo, QStringLiteral("-o"), output});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(QImage(output).size(), QSize(900, 1200));
    }
}
