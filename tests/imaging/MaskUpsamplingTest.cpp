/*
 * Checks that featherMask matches one Gaussian blur of the whole mask exactly, on a random
 * black-and-white mask at three strengths.
 */
#include "imaging/MaskUpsampling.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

TEST(MaskUpsamplingTest, FeatherInBandsEqualsOneBlurOfTheWholeMask)
{
    cv::Mat mask(517, 300, CV_8U);
    cv::RNG(3).fill(mask, cv::RNG::UNIFORM, 0, 256);
    cv::threshold(mask, mask, 127, 255, cv::THRESH_BINARY);
    for (const double sigma : {0.8, 1.5, 6.0}) {
        SCOPED_TRACE(sigma);
        // Sigma 0.8 gives radius 3, so a 7 x 7 kernel.
        const int radius = int(std::ceil(3.0 * sigma));
        cv::Mat whole;
        cv::GaussianBlur(mask, whole, cv::Size(2 * radius + 1, 2 * radius + 1), sigma, sigma, cv::BORDER_REPLICATE);

        cv::Mat banded;
        featherMask(mask, banded, sigma);

        EXPECT_EQ(cv::norm(banded, whole, cv::NORM_INF), 0.0);
    }
}
