#pragma once

#include <QImage>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Small images the canvas effects share for the life of the process.
class EffectAssets : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // 1 × 1 opaque white: the busy effect's mask when there is no sky mask.
    Q_PROPERTY(QImage whitePixel READ whitePixel CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QImage whitePixel();
};
