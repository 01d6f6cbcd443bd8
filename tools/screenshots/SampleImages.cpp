/*
 * Paints sample pictures from fixed formulas, so the same size gives the same picture on each run.
 * The landscape and the sky mask draw on the same ridge function with the same numbers, which
 * makes the mask follow the painted hills. Those numbers are written out in both places and must
 * be changed together.
 */
#include "SampleImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// Takes x from 0 to 1 and returns a height as a fraction measured from the top. The three weights
// add up to 1, so the result stays within base ± amplitude: 0.50 and 0.07 give 0.43 to 0.57.
double ridge(double x, double base, double amplitude, double phase)
{
    return base + amplitude * (0.55 * std::sin(x * 5.1 + phase) + 0.3 * std::sin(x * 11.7 + 2 * phase)
                               + 0.15 * std::sin(x * 27.3 + 3 * phase));
}

// Fraction of the height at which the sky ends, per column.
double horizon(double x)
{
    // Heights count downwards, so the smaller value is the higher ridge, the one that meets the
    // sky.
    return std::min(ridge(x, 0.50, 0.07, 0.4), ridge(x, 0.58, 0.04, 1.9));
}

QPainterPath hills(int width, int height, double base, double amplitude, double phase)
{
    QPainterPath path(QPointF(0, height));
    for (int x = 0; x <= width; x += 4)
        path.lineTo(x, height * ridge(double(x) / width, base, amplitude, phase));
    path.lineTo(width, height);
    path.closeSubpath();
    return path;
}

void paintSky(QPainter &painter, int width, int height, const QColor &top, const QColor &bottom)
{
    // The gradient ends at 60% of the height; below that the bottom colour simply continues.
    QLinearGradient sky(0, 0, 0, height * 0.6);
    sky.setColorAt(0, top);
    sky.setColorAt(1, bottom);
    painter.fillRect(QRect(0, 0, width, height), sky);
}

} // namespace

QImage sampleLandscape(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A new QImage holds undefined pixels, so the sky is filled over the whole area first.
    paintSky(painter, width, height, QColor(70, 120, 190), QColor(190, 214, 236));
    for (int i = 0; i < 7; ++i) {
        const QPointF centre(width * (0.1 + 0.14 * i), height * (0.12 + 0.05 * std::sin(i * 2.3)));
        QRadialGradient cloud(centre, width * 0.09);
        cloud.setColorAt(0, QColor(255, 255, 255, 170));
        cloud.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(cloud);
        painter.drawEllipse(centre, width * 0.11, height * 0.05);
    }
    painter.fillPath(hills(width, height, 0.50, 0.07, 0.4), QColor(58, 82, 96));
    painter.fillPath(hills(width, height, 0.58, 0.04, 1.9), QColor(54, 96, 58));
    QLinearGradient meadow(0, height * 0.7, 0, height);
    meadow.setColorAt(0, QColor(78, 122, 60));
    meadow.setColorAt(1, QColor(40, 70, 34));
    painter.fillRect(QRectF(0, height * 0.7, width, height * 0.3), meadow);
    return image;
}

QImage sampleSkyMask(int width, int height)
{
    QImage mask(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = mask.scanLine(y);
        // Coordinates are scaled to 0–1 to match the horizon. The edge is hard, with no values
        // between 0 and 255.
        for (int x = 0; x < width; ++x)
            row[x] = double(y) / height < horizon(double(x) / width) ? 255 : 0;
    }
    return mask;
}

QImage sampleSunsetSky(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    QPainter painter(&image);
    paintSky(painter, width, height, QColor(62, 44, 120), QColor(250, 150, 80));
    QRadialGradient sun(QPointF(width * 0.7, height * 0.55), width * 0.25);
    sun.setColorAt(0, QColor(255, 220, 150, 220));
    sun.setColorAt(1, QColor(255, 160, 90, 0));
    painter.fillRect(QRect(0, 0, width, height), sun);
    return image;
}
