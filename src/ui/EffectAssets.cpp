/*
 * Builds the pixel on the first call, then returns implicitly shared copies.
 */
#include "EffectAssets.h"

QImage EffectAssets::whitePixel()
{
    static const QImage pixel = [] {
        QImage image(1, 1, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::white);
        return image;
    }();
    return pixel;
}
