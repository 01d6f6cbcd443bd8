#version 440

layout(location = 0) in vec2 texCoord;
layout(location = 1) in vec2 local;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float radius;
    vec2 size;
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    // Signed distance to the rounded rectangle's edge, one point of antialiasing.
    vec2 halfSize = size * 0.5;
    vec2 corner = abs(local - halfSize) - (halfSize - vec2(radius));
    float distance = length(max(corner, 0.0)) + min(max(corner.x, corner.y), 0.0) - radius;
    float coverage = clamp(0.5 - distance, 0.0, 1.0);
    fragColor = texture(source, texCoord) * (coverage * qt_Opacity);
}
