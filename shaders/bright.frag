#version 440

// Keeps the parts of the image brighter than the threshold, with a soft knee.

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
    vec4 c = texture(source, vUv);
    if (ubuf.swizzle > 0.5)
        c = c.bgra;
    float luma = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    float k = smoothstep(ubuf.threshold, ubuf.threshold + max(ubuf.knee, 0.0001), luma);
    fragColor = c * k;
}
