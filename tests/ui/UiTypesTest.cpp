/*
 * Checks small building blocks of the interface on their own: links, shared images, texture
 * lookup, icons, the image item and the glow. Most checks call a function or paint into a QImage
 * and read pixels back. The texture upload test needs a real window, because textures exist only
 * once the scene graph has rendered the item.
 */
#include "ui/EffectAssets.h"
#include "ui/GlowPainter.h"
#include "ui/ImageView.h"
#include "ui/ProductLinks.h"
#include "ui/ScreenOverlay.h"
#include "ui/SymbolIcon.h"

#include "SymbolNames.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QSGTextureProvider>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// A statically linked QML plugin has to be named in code, or the linker may leave it out.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace {

// Fills the whole image with one colour, so any pixel away from an edge can stand for the rest
// when read back.
QImage filledImage(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    image.fill(color);
    return image;
}

// Renders the window once so items sync their scene-graph nodes.
void renderOnce(QQuickWindow &window)
{
    (void)window.grabWindow();
}

} // namespace

TEST(ProductLinks, SupportMailCarriesTheEncodedSubject)
{
    const QUrl mail = ProductLinks::supportMail();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    // Compared in fully encoded form, because the space in the subject has to appear as %20 in the
    // link.
    EXPECT_EQ(mail.toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:%1?subject=Velmora%20support").arg(QStringLiteral(VELMORA_SUPPORT_EMAIL)));
    EXPECT_EQ(ProductLinks::website(), QUrl(QStringLiteral(VELMORA_WEBSITE_URL)));
}

TEST(EffectAssets, WhitePixelIsOneOpaqueWhitePixelMadeOnce)
{
    const QImage pixel = EffectAssets::whitePixel();
    ASSERT_EQ(pixel.size(), QSize(1, 1));
    EXPECT_EQ(pixel.pixelColor(0, 0), QColor(Qt::white));
    // Equal cache keys show that both calls return the same shared pixel data, not two equal
    // images. Code that compares keys, as ImageView does, then sees no change.
    EXPECT_EQ(EffectAssets::whitePixel().cacheKey(), pixel.cacheKey());
}

TEST(ScreenOverlay, FindsItsTextureInTheResourceFolderOrOneBelow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A missing texture gives an empty path, not a guess at where it might be.
    EXPECT_TRUE(ScreenOverlay::texturePath(folder.path(), QStringLiteral("pattern-bg-3")).isEmpty());

    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Textures")));
    const QString nested = folder.filePath(QStringLiteral("Textures/pattern-bg-3.png"));
    ASSERT_TRUE(filledImage(4, 4, Qt::gray).save(nested));
    EXPECT_EQ(ScreenOverlay::texturePath(folder.path(), QStringLiteral("pattern-bg-3")), nested);

    const QString top = folder.filePath(QStringLiteral("pattern-bg-3.png"));
    // The nested file is still there, so this shows that the copy directly in the folder wins over
    // the one below it.
    ASSERT_TRUE(filledImage(4, 4, Qt::gray).save(top));
    EXPECT_EQ(ScreenOverlay::texturePath(folder.path(), QStringLiteral("pattern-bg-3")), top);
}

TEST(SymbolIcon, EverySymbolOfTheTableHasAnIconThatDraws)
{
    // Fails when the npm assets were not installed before the build.
    for (const QString &name : kSymbolNames) {
        SCOPED_TRACE(name.toStdString());
        const QString path = SymbolIcon::resourcePath(name);
        // An assertion, so the test stops here instead of trying to open an empty path.
        ASSERT_FALSE(path.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The icon's drawing must use currentColor, the SVG keyword for a colour supplied from
        // outside. One with a fixed colour could not follow the item's colour.
        EXPECT_TRUE(file.readAll().contains("currentColor"));
    }
    EXPECT_TRUE(SymbolIcon::resourcePath(QStringLiteral("no.such.symbol")).isEmpty());
}

TEST(SymbolIcon, DrawsInItsColour)
{
    SymbolIcon icon;
    icon.setName(QStringLiteral("plus"));
    icon.setColor(QColor(0x27, 0xFA, 0xFE));
    icon.setSize(QSizeF(24, 24));
    // The canvas starts transparent, so pixels the icon leaves alone can be told from painted ones
    // by their alpha.
    QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    icon.paint(&painter);
    painter.end();
    // The plus crosses the centre.
    EXPECT_EQ(canvas.pixelColor(12, 12), QColor(0x27, 0xFA, 0xFE));
    EXPECT_EQ(canvas.pixelColor(1, 1).alpha(), 0);
}

TEST(ImageView, FitsTheImageInsideAndFillCoversTheItem)
{
    ImageView view;
    view.setSize(QSizeF(100, 100));
    view.setImage(filledImage(200, 100, Qt::red));
    // The 200 x 100 image is scaled by 0.5 to 100 x 50. The 50 points left over in height are
    // split evenly, which puts the top at 25.
    EXPECT_EQ(view.paintedRect(), QRectF(0, 25, 100, 50));
    view.setFillMode(ImageView::Fill);
    // In Fill mode the painted area is the whole item, though the image has twice its width for
    // the same height.
    EXPECT_EQ(view.paintedRect(), QRectF(0, 0, 100, 100));
    view.resetImage();
    EXPECT_FALSE(view.hasImage());
    EXPECT_TRUE(view.paintedRect().isEmpty());
}

TEST(ImageView, UploadsATextureOnlyWhenTheImageChanges)
{
    QQuickWindow window;
    window.resize(100, 100);
    auto *view = new ImageView(window.contentItem());
    view->setSize(QSizeF(100, 100));
    const QImage image = filledImage(64, 32, Qt::blue);
    view->setImage(image);
    renderOnce(window);
    // Kept as a bare pointer only to compare identity: the same address after the next render
    // means the texture was not replaced.
    QSGTexture *first = view->textureProvider()->texture();
    ASSERT_NE(first, nullptr);

    int changes = 0;
    QObject::connect(view, &ImageView::imageChanged, [&changes] { ++changes; });
    // Setting an image with the same key must neither signal nor upload again, which spares the
    // work when a binding delivers the same image twice.
    const QImage sameImage = image; // a shared copy: the same cacheKey
    view->setImage(sameImage);
    renderOnce(window);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(view->textureProvider()->texture(), first);

    // Same size but new pixels and a new key, so this one counts as a change although the
    // dimensions match.
    view->setImage(filledImage(64, 32, Qt::green));
    renderOnce(window);
    EXPECT_EQ(changes, 1);
    ASSERT_NE(view->textureProvider()->texture(), nullptr);
    EXPECT_EQ(view->textureProvider()->texture()->textureSize(), QSize(64, 32));
    const QImage shown = window.grabWindow();
    // The 64 x 32 image fits the 100-point window as a band from y = 25 to 75, so the centre pixel
    // lies inside it.
    EXPECT_EQ(shown.pixelColor(50, 50), QColor(Qt::green));
}

TEST(GlowPainter, FadesFromHalfAtTheShapesEdgeToNothingAGlowRadiusPastIt)
{
    // A 40 x 20 shape with a 10-point glow around it; its outer corners rounded by 14.
    const QImage glow = GlowPainter::glowImage(QSize(60, 40), QColor(0, 200, 255, 255), 10, 0, 14);
    // Coordinates include the glow margin: the shape covers x from 10 to 50 and y from 10 to 30 of
    // the 60 x 40 image.
    const auto alphaAt = [&](int x, int y) { return qAlpha(glow.pixel(x, y)); };
    EXPECT_EQ(alphaAt(30, 20), 255);            // well inside
    // Half of 255 is about 128. The tolerance of 16 leaves room for how the blur rounds and
    // samples the edge.
    EXPECT_NEAR(alphaAt(10, 20), 128, 16);      // on the left edge
    EXPECT_NEAR(alphaAt(30, 10), 128, 16);      // on the top edge
    EXPECT_EQ(alphaAt(0, 20), 0);               // a glow radius out
    EXPECT_GT(alphaAt(5, 20), alphaAt(2, 20));  // fading outwards
    // The corner is round: the diagonal past the corner fades sooner than the sides.
    EXPECT_LT(alphaAt(6, 6), alphaAt(6, 20));
    // Colour is premultiplied and keeps its hue.
    const QRgb edge = glow.pixel(10, 20);
    EXPECT_EQ(qRed(edge), 0);
    // The colour's blue is 255, so after premultiplying it equals the alpha, give or take one for
    // rounding.
    EXPECT_NEAR(qBlue(edge), qAlpha(edge), 1);
    // Spread pushes the fade outwards.
    const QImage spread = GlowPainter::glowImage(QSize(60, 40), Qt::white, 10, 0.8, 14);
    // The same edge pixel was about 128 without spread. At 0.8 it is nearly opaque, because the
    // fade now starts further out.
    EXPECT_GT(qAlpha(spread.pixel(10, 20)), 230);
}
