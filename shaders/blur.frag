#version 440

// One axis of a nine-tap Gaussian, taken as five linear samples.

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
    vec2 axis = ubuf.direction < 0.5 ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    vec2 step = axis * ubuf.texelSize;
    fragColor = 0.2270270 * texture(source, vUv)
              + 0.3162162 * (texture(source, vUv + 1.3846154 * step) + texture(source, vUv - 1.3846154 * step))
              + 0.0702703 * (texture(source, vUv + 3.2307692 * step) + texture(source, vUv - 3.2307692 * step));
}
