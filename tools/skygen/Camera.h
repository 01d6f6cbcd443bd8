#pragma once

#include "SkyMath.h"

namespace skygen {

// A level pinhole camera tilted up so that the frame's lower edge (at its centre) sits
// just above the horizon. World axes: y up, z toward the frame centre, x to the right.
class Camera
{
public:
    Camera(int width, int height, float horizontalFovDegrees, float bottomElevationDegrees)
        : m_width(float(width)), m_height(float(height))
    {
        m_tanHalfWidth = std::tan(0.5f * horizontalFovDegrees * kDegree);
        m_tanHalfHeight = m_tanHalfWidth * m_height / m_width;
        const float pitch = std::atan(m_tanHalfHeight) + bottomElevationDegrees * kDegree;
        m_forward = {0.0f, std::sin(pitch), std::cos(pitch)};
        m_up = {0.0f, std::cos(pitch), -std::sin(pitch)};
        m_right = {1.0f, 0.0f, 0.0f};
    }

    // The unit view direction through a point of the image (pixel centres at +0.5).
    [[nodiscard]] Vec3 direction(float px, float py) const
    {
        const float u = (2.0f * px / m_width - 1.0f) * m_tanHalfWidth;
        const float v = (1.0f - 2.0f * py / m_height) * m_tanHalfHeight;
        return normalize(m_right * u + m_up * v + m_forward);
    }

    // Where a direction lands in the image; false when it points behind the camera.
    bool project(Vec3 dir, float &px, float &py) const
    {
        const float depth = dot(dir, m_forward);
        if (depth <= 1e-4f)
            return false;
        const float u = dot(dir, m_right) / depth;
        const float v = dot(dir, m_up) / depth;
        px = (u / m_tanHalfWidth + 1.0f) * 0.5f * m_width;
        py = (1.0f - v / m_tanHalfHeight) * 0.5f * m_height;
        return true;
    }

    // Angle covered by one pixel at the frame centre, radians.
    [[nodiscard]] float pixelAngle() const { return 2.0f * m_tanHalfWidth / m_width; }
    [[nodiscard]] int width() const { return int(m_width); }
    [[nodiscard]] int height() const { return int(m_height); }
    [[nodiscard]] Vec3 forward() const { return m_forward; }

private:
    float m_width;
    float m_height;
    float m_tanHalfWidth;
    float m_tanHalfHeight;
    Vec3 m_forward;
    Vec3 m_up;
    Vec3 m_right;
};

} // namespace skygen
