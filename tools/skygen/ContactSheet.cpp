/*
 * Draws the sky catalogue as one image of captioned thumbnails, four to a row, under a heading for
 * each category. A first pass over the categories adds up the height so the image can be
 * allocated, and a second pass draws them while moving y down. Both passes use the same spacing
 * constants, so a change to the layout has to be made in both.
 */
#include "ContactSheet.h"

#include "catalog/SkyCatalog.h"
#include "imaging/ImageFiles.h"

#include <QFont>
#include <QPainter>

namespace skygen {

namespace {

constexpr int kColumns = 4;
constexpr int kTileWidth = 560;
constexpr int kTileHeight = 280;
constexpr int kMargin = 24;
constexpr int kGap = 16;
constexpr int kHeading = 48;
constexpr int kCaption = 30;

const QColor kBackdrop(0x04, 0x07, 0x0D);
const QColor kPanel(0x0A, 0x0F, 0x1A);
const QColor kAccent(0x27, 0xFA, 0xFE);

} // namespace

QImage contactSheet(const QString &resourceDirectory)
{
    // The list is held by value because the temporary catalogue is gone after this statement.
    const QList<SkyCategory> groups = SkyCatalog(resourceDirectory).categories();
    int height = kMargin;
    for (const SkyCategory &group : groups) {
        // Rounds up: 5 skies give (5 + 3) / 4 = 2 rows, so the group takes 48 + 2 * 326 = 700
        // pixels.
        const int rows = (int(group.skies.size()) + kColumns - 1) / kColumns;
        height += kHeading + rows * (kTileHeight + kCaption + kGap);
    }
    height += kMargin;
    const int width = 2 * kMargin + kColumns * kTileWidth + (kColumns - 1) * kGap;

    QImage sheet(width, height, QImage::Format_RGBX8888);
    sheet.fill(kBackdrop);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont headingFont(QStringLiteral("Inter"));
    headingFont.setPixelSize(24);
    headingFont.setWeight(QFont::DemiBold);
    QFont symbolFont(QStringLiteral("Inter"));
    symbolFont.setPixelSize(15);
    QFont captionFont(QStringLiteral("Inter"));
    captionFont.setPixelSize(17);

    int y = kMargin;
    for (const SkyCategory &group : groups) {
        const QString &name = group.name;
        painter.setFont(headingFont);
        painter.setPen(kAccent);
        const QRect headingRect(kMargin, y, width - 2 * kMargin, kHeading - 10);
        painter.drawText(headingRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        // Measured in the heading font, so the smaller id and symbol start 14 pixels after the
        // name ends.
        const int nameWidth = QFontMetrics(headingFont).horizontalAdvance(name);
        painter.setFont(symbolFont);
        painter.setPen(QColor(255, 255, 255, 110));
        painter.drawText(headingRect.adjusted(nameWidth + 14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1  ·  %2").arg(group.id, group.symbol));
        y += kHeading;
        for (qsizetype i = 0; i < group.skies.size(); ++i) {
            const int column = int(i) % kColumns;
            // Moves down only between rows; the last row's height is added after the loop.
            if (i > 0 && column == 0)
                y += kTileHeight + kCaption + kGap;
            const int x = kMargin + column * (kTileWidth + kGap);
            const QRect tile(x, y, kTileWidth, kTileHeight);
            painter.fillRect(tile, kPanel);
            const Sky &sky = group.skies[i];
            // Whatever size comes back, drawImage stretches it to fill the tile without keeping
            // its proportions.
            const std::optional<QImage> image = decodeThumbnail(sky.previewURL.toLocalFile(), kTileWidth * 2);
            if (image)
                painter.drawImage(tile, *image);
            else {
                painter.setPen(QColor(255, 90, 90));
                painter.drawText(tile, Qt::AlignCenter, QStringLiteral("missing"));
            }
            painter.setFont(captionFont);
            // Set again for each tile, since a missing image leaves the pen red.
            painter.setPen(Qt::white);
            painter.drawText(QRect(x, y + kTileHeight + 4, kTileWidth, kCaption - 4), Qt::AlignLeft | Qt::AlignVCenter,
                             sky.name);
        }
        y += kTileHeight + kCaption + kGap;
    }
    painter.end();
    return sheet;
}

} // namespace skygen
