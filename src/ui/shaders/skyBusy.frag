#version 440

// While a render is being made: the sky shimmers like heat haze, a soft band of
// accent light sweeps across it and the whole region breathes slowly. The mask
// (white where the sky is) keeps the motion on the sky; strength scales it.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 bounds;    // x, y, width, height of the layer
    float time;     // seconds, cycling through 0…1000
    float strength; // 1 with a sky mask, 0.55 over the whole image
    vec4 accent;
};

layout(binding = 1) uniform sampler2D source;
layout(binding = 2) uniform sampler2D mask;

void main()
{
    vec2 uv = qt_TexCoord0;
    vec2 size = max(bounds.zw, vec2(1.0));
    float sky = texture(mask, uv).r * strength;

    // Horizontal shimmer, at most 24 points either way.
    float rows = uv.y * size.y;
    float shimmer = sin(rows * 0.05 + time * 2.3) * sin(rows * 0.013 - time * 1.1);
    float offset = clamp(shimmer * 9.0 * sky, -24.0, 24.0) / size.x;
    vec4 texel = texture(source, uv + vec2(offset, 0.0));

    // A soft diagonal band sweeping left to right every four seconds.
    float sweep = fract(time * 0.25);
    float position = uv.x * size.x / size.y * 0.6 + uv.y * 0.35;
    float along = position - mix(-0.5, 1.3, sweep);
    float band = exp(-along * along * 45.0);

    float breathe = 0.5 + 0.5 * sin(time * 2.6);
    float light = sky * (band * 0.55 + 0.06 + 0.08 * breathe);

    vec3 color = texel.rgb + accent.rgb * light * texel.a;
    fragColor = vec4(color, texel.a) * qt_Opacity;
}
