#include "SkyDetector.h"

#include <opencv2/imgproc.hpp>

cv::Mat detectSky(const cv::Mat &rgb)
{
    cv::Mat mask = cv::Mat::zeros(rgb.size(), CV_8U);
    mask.rowRange(0, rgb.rows / 2).setTo(255);
    return mask;
}
