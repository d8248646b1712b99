#version 440

// Streaks towards the centre: 24 decaying samples along the line to (0.5, 0.5).

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    vec2 texelSize;
    float threshold;
    float knee;
    float intensity;
    float direction;
    float dispersion;
    float radialBlur;
    float rayLength;
    float rayDecay;
    float flipV;      // 1 where the framebuffer is Y-up: keeps every pass in memory row order
    float swizzle;    // 1 when the source texels hold blue, green, red, alpha
} ubuf;

layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 stepUv = (vec2(0.5) - vUv) * ubuf.rayLength / 24.0;
    vec4 sum = vec4(0.0);
    float weight = 1.0;
    float total = 0.0;
    for (int i = 0; i < 24; ++i) {
        sum += texture(source, vUv + float(i) * stepUv) * weight;
        total += weight;
        weight *= ubuf.rayDecay;
    }
    fragColor = total > 0.0 ? sum / total : vec4(0.0);
}
