#pragma once

#include <QImage>

// A generated landscape: a graded sky with soft clouds over two ranges of hills
// and a meadow. Format_RGBX8888.
[[nodiscard]] QImage sampleLandscape(int width, int height);

// Its sky: 255 above the hills, 0 below. Format_Grayscale8, same size.
[[nodiscard]] QImage sampleSkyMask(int width, int height);

// A sunset sky for the draft: warm at the horizon, violet above.
[[nodiscard]] QImage sampleSunsetSky(int width, int height);
