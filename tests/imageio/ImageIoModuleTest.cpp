/*
 * Loads the imaging module's image library on demand and follows images and exceptions across the
 * module's border. The first test walks one photo through reading, encoding, header inspection,
 * decoding and thumbnailing; the second provokes failures and looks at their types. The loading
 * check needs a process in which no image has been read yet. The switch that abandons decodes
 * outlasts the call that sets it, so the test that turns it on also turns it off.
 */
#include "imaging/ImageFiles.h"
#include "imaging/ImageReadFailure.h"

#include <QImage>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

bool libvipsLoaded()
{
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking cannot
    // itself load it. That handle still counts as a reference, which dlclose gives back.
    void *handle = dlopen("libvips.so.42", RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST(ImageIoModule, LoadsTheImageLibraryOnlyWhenFirstNeededAndReadsThroughIt)
{
    // Asking decodes to stop does not load anything.
    setImageDecodesAbandoned(false);
    EXPECT_FALSE(libvipsLoaded()) << "libvips is linked into the program";

    const QImage photo = readImage(QStringLiteral(VELMORA_TEST_PHOTO), ImagePurpose::photo);
    EXPECT_TRUE(libvipsLoaded());
    ASSERT_FALSE(photo.isNull());
    EXPECT_EQ(photo.size(), QSize(192, 192));

    const QByteArray png = encodeImage(photo, ImageFileType::png, 1.0);
    const ImageDataHeader header = inspectImageData(png);
    EXPECT_EQ(header.check, ImageDataCheck::ok);
    EXPECT_EQ(header.storedSize, QSize(192, 192));
    const std::optional<QImage> back = decodeImageData(png);
    ASSERT_TRUE(back.has_value());
    // PNG is lossless, so the pixels must match exactly. Both sides are converted first because a
    // decoder may deliver another pixel format.
    EXPECT_EQ(back->convertToFormat(QImage::Format_RGBX8888), photo.convertToFormat(QImage::Format_RGBX8888));

    const std::optional<QImage> thumbnail = decodeThumbnail(QStringLiteral(VELMORA_TEST_PHOTO), 64);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(64, 64));
}

TEST(ImageIoModule, ItsFailuresReachTheCallerAsTheirOwnTypes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    try {
        (void)readImage(dir.filePath(QStringLiteral("none.jpg")), ImagePurpose::photo);
        FAIL() << "a missing photo was read";
    } catch (const ImageReadException &error) {
        EXPECT_EQ(error.failure(), ImageReadFailure::missing);
    }
    EXPECT_THROW((void)encodeImage(QImage(), ImageFileType::png, 1.0), ImageFileException);

    // Stopped decodes are refused inside the module too, and allowed again.
    setImageDecodesAbandoned(true);
    try {
        (void)readImage(QStringLiteral(VELMORA_TEST_PHOTO), ImagePurpose::photo);
        FAIL() << "a decode ran while decodes were abandoned";
    } catch (const ImageReadException &error) {
        EXPECT_EQ(error.failure(), ImageReadFailure::cancelled);
    }
    setImageDecodesAbandoned(false);
    EXPECT_TRUE(decodeImage(QStringLiteral(VELMORA_TEST_PHOTO), ImagePurpose::photo).has_value());
}
