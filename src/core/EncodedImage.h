#pragma once

#include <QByteArray>
#include <QString>

// One encoded image file held in memory, with the MIME type that names its format.
struct EncodedImage {
    QByteArray data;
    QString mime; // "image/jpeg" or "image/png"

    friend bool operator==(const EncodedImage &, const EncodedImage &) = default;
};
