#version 440

// The source with the bloom and the rays added, red and blue pulled apart towards the edges.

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
layout(binding = 2) uniform sampler2D bloom;
layout(binding = 3) uniform sampler2D rays;

vec4 sourceAt(vec2 uv)
{
    vec4 c = texture(source, uv);
    return ubuf.swizzle > 0.5 ? c.bgra : c;
}

void main()
{
    vec2 e = vUv - vec2(0.5);
    float r = length(e);
    vec2 n = r > 0.0001 ? e / r : vec2(0.0);
    float shift = ubuf.dispersion * r * r;
    float core = 0.15 * shift;
    float wide = 2.0 * shift;

    vec4 centre = sourceAt(vUv);
    vec4 base = vec4(sourceAt(vUv - n * core).r, centre.g, sourceAt(vUv + n * core).b, centre.a);
    vec4 glowCentre = texture(bloom, vUv);
    vec4 glow = vec4(texture(bloom, vUv - n * wide).r, glowCentre.g, texture(bloom, vUv + n * wide).b, glowCentre.a);
    vec4 rayCentre = texture(rays, vUv);
    vec4 ray = vec4(texture(rays, vUv - n * wide).r, rayCentre.g, texture(rays, vUv + n * wide).b, rayCentre.a);

    float rayGain = ubuf.radialBlur * 8.0;
    vec3 colour = base.rgb + glow.rgb * ubuf.intensity + ray.rgb * rayGain;
    float alpha = clamp(base.a + glow.a * ubuf.intensity + ray.a * rayGain, 0.0, 1.0);
    vec4 result = vec4(min(colour, vec3(alpha)), alpha);
    fragColor = ubuf.swizzle > 0.5 ? result.bgra : result;
}
