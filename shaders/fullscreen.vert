#version 440

// One triangle that covers the whole target; uv (0, 0) is the first row of the texture in memory.

layout(location = 0) out vec2 vUv;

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

void main()
{
    int i = gl_VertexIndex;
    vec2 p = vec2(float((i << 1) & 2), float(i & 2));
    vUv = ubuf.flipV > 0.5 ? p : vec2(p.x, 1.0 - p.y);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
