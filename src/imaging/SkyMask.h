#pragma once

#include <QImage>

// The sky found in a photo: a mask at the segmentation model's output size (not the
// photo's), 255 where the model saw sky and 0 elsewhere, row 0 at the top; and the
// fraction of the photo's height, from the top, down to the lowest row that still
// holds a significant amount of sky.
struct SkyMask {
    QImage image; // Format_Grayscale8
    double coverage = 0;

    // Equal when both hold the same bitmap object and the same coverage.
    friend bool operator==(const SkyMask &a, const SkyMask &b)
    {
        return a.image.cacheKey() == b.image.cacheKey() && a.coverage == b.coverage;
    }
};
