#version 440

// Reveals the layer from the top down, like a sky settling over the photo. The
// front is a soft band with a slow wave; it carries a thin bright edge and a wide
// glow that both fade out as the reveal completes, so progress 1 is the plain layer
// and progress 0 shows nothing.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 bounds;     // x, y, width, height of the layer
    float progress;  // 0 nothing, 1 everything
    vec4 edgeColor;
    vec4 glowColor;
};

layout(binding = 1) uniform sampler2D source;

const float PI = 3.14159265;

void main()
{
    vec2 uv = qt_TexCoord0;
    vec4 texel = texture(source, uv);
    float p = clamp(progress, 0.0, 1.0);

    // Softness in layer-relative units, the same number of points on any layer size.
    float softness = clamp(90.0 / max(bounds.w, 1.0), 0.04, 0.25);
    float activity = sin(PI * p); // 0 at both ends: no wave, no glow
    float wave = activity * 0.18 * softness
        * (sin(uv.x * 7.0 + p * 6.0) + 0.5 * sin(uv.x * 17.0 - p * 11.0));

    // At p = 0 the front sits a full softness above the top; at p = 1 a full
    // softness below the bottom.
    float front = mix(-softness, 1.0 + softness, p);
    float y = uv.y + wave;
    float visible = 1.0 - smoothstep(front - softness, front, y);

    float distanceToEdge = (y - (front - 0.5 * softness)) / softness;
    float edge = exp(-distanceToEdge * distanceToEdge * 40.0) * activity;
    float glow = exp(-distanceToEdge * distanceToEdge * 4.0) * activity;

    vec4 color = texel * visible;
    color.rgb += texel.a * (edgeColor.rgb * edge * 0.9 + glowColor.rgb * glow * 0.35);
    color.a = max(color.a, texel.a * max(edge * 0.9, glow * 0.35));
    fragColor = color * qt_Opacity;
}
