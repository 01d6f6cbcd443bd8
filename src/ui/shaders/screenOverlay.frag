#version 440

layout(location = 0) in vec2 tileCoord;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float multiply;
    vec4 tint;
};

layout(binding = 1) uniform sampler2D pattern;

void main()
{
    vec4 texel = texture(pattern, tileCoord) * tint; // premultiplied
    if (multiply > 0.5) {
        // Multiply by the texel, where it is transparent by 1; the blend stage does
        // the multiplication with what lies below.
        vec3 factor = texel.rgb + vec3(1.0 - texel.a);
        fragColor = vec4(mix(vec3(1.0), factor, qt_Opacity), 1.0);
    } else {
        fragColor = texel * qt_Opacity;
    }
}
