/*
 * Pins down two rules of Render: which fields take part in equality, and which short text fileTag
 * gives for a file name. Every comparison starts from a copy of one render and changes it, so the
 * outcome can only come from the changed fields.
 */
#include "core/Render.h"

#include <gtest/gtest.h>

TEST(RenderTest, EqualityComparesIdSavedFileAndAdjustmentsOnly)
{
    Render a;
    a.label = QStringLiteral("Alpine");
    a.thumbnail = QImage(4, 4, QImage::Format_RGBX8888);
    a.savedURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"));

    // The copy keeps the id of a, so the thumbnail, label and elapsed time set below are the only
    // differences, and none may count.
    Render sameButThumbnail = a;
    sameButThumbnail.thumbnail = QImage(8, 8, QImage::Format_RGBX8888);
    sameButThumbnail.label = QStringLiteral("other");
    sameButThumbnail.elapsed = 12;
    EXPECT_EQ(sameButThumbnail, a);

    Render adjusted = a;
    adjusted.adjustments.contrast = 1.1;
    EXPECT_NE(adjusted, a);

    Render resaved = a;
    resaved.savedURL = QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"));
    EXPECT_NE(resaved, a);
    Render unsaved = a;
    unsaved.savedURL.reset();
    EXPECT_NE(unsaved, a);

    Render other = a;
    other.id = QUuid::createUuid();
    EXPECT_NE(other, a);
}

TEST(RenderTest, FileTagNamesTheSkyOrTheMode)
{
    Render render;
    render.label = QStringLiteral("Golden Hour");
    render.tool = Mode::skyReplace;
    EXPECT_EQ(fileTag(render), QStringLiteral("Golden Hour"));
    render.tool = Mode::aiEdit;
    EXPECT_EQ(fileTag(render), QStringLiteral("edit"));
    render.tool = Mode::upscale;
    render.label = QStringLiteral("Upscale 2x");
    EXPECT_EQ(fileTag(render), QStringLiteral("upscale"));
}
