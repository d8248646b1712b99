#version 440

// One ribbon vertex of one strand. The template runs along x from -1 to +1; every strand is an
// instance of it and differs only through the instance index.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 previous;
layout(location = 2) in vec3 next;
layout(location = 3) in float direction;

layout(location = 0) out vec4 vColor;

layout(std140, binding = 0) uniform buf {
    mat4 mvp;
    vec4 colorA;      // bottom colour; w: 1 for the rainbow mode
    vec4 colorB;      // top colour; w: half the depth extent
    float aspect;
    float time;
    float radius;
    float thickness;
    float twists;
    float opacity;
    float strandCount;
    float audioGain;
} ubuf;

layout(binding = 1) uniform sampler2D audioTex;

// Three-dimensional simplex noise in its common GPU form (after Ashima Arts and Stefan Gustavson,
// MIT licence): permutation polynomial modulo 289, 7 x 7 gradient lattice, result in about [-1, 1].
vec3 mod289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 mod289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 permute(vec4 x) { return mod289(((x * 34.0) + 1.0) * x); }
vec4 taylorInvSqrt(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float simplex(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);

    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    i = mod289(i);
    vec4 p = permute(permute(permute(
                 i.z + vec4(0.0, i1.z, i2.z, 1.0))
               + i.y + vec4(0.0, i1.y, i2.y, 1.0))
               + i.x + vec4(0.0, i1.x, i2.x, 1.0));

    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;

    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);

    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);

    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));

    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;

    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);

    vec4 norm = taylorInvSqrt(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

float noiseTerm(float x, float a, float amplitude, float scale, float z)
{
    return amplitude * simplex(vec3(x * scale, a, z));
}

vec3 hue(float h)
{
    return clamp(abs(fract(h + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
}

void main()
{
    const float pi = 3.14159265358979;
    float count = ubuf.strandCount;
    float index = count > 1.0 ? float(gl_InstanceIndex) / (count - 1.0) : 0.0;

    float x = position.x;
    float f = clamp(textureLod(audioTex, vec2(x * 0.5 + 0.5, 0.5), 0.0).r * ubuf.audioGain, 0.0, 1.0);
    float g = smoothstep(0.0, 0.5, 1.0 - abs(x));
    float a = 2.0 * pi * x * ubuf.twists + index * pi * mix(0.5, 1.5, f) + ubuf.time;

    float r = ubuf.radius
            + noiseTerm(x, a, f * 0.5, 1.0, ubuf.time * 0.2)
            + noiseTerm(x, a, 0.1, 6.0, ubuf.time * 0.25)
            + noiseTerm(x, a, 0.1, 2.5, ubuf.time * 0.5);
    r *= g * mix(0.65, 1.0, f);

    vec3 o = vec3(0.0, r * cos(a), r * sin(a));
    vec4 current = ubuf.mvp * vec4(position + o, 1.0);
    vec4 before = ubuf.mvp * vec4(previous + o, 1.0);
    vec4 after = ubuf.mvp * vec4(next + o, 1.0);

    vec2 toScreen = vec2(ubuf.aspect, 1.0);
    vec2 currentScreen = current.xy / current.w * toScreen;
    vec2 beforeScreen = before.xy / before.w * toScreen;
    vec2 afterScreen = after.xy / after.w * toScreen;

    vec2 d = position == previous ? normalize(afterScreen - currentScreen)
                                  : normalize(currentScreen - beforeScreen);
    vec2 normal = vec2(-d.y, d.x) * ubuf.thickness * g / 2.0;
    normal.x /= ubuf.aspect;
    gl_Position = current + vec4(normal * direction, 0.0, 0.0);

    vec3 rgb;
    if (ubuf.colorA.w > 0.5) {
        float e = max(ubuf.colorB.w, 0.0001);
        float depth = (current.z / current.w - 0.5) / (2.0 * e);
        rgb = 0.15 + 0.85 * hue(clamp(depth + 0.5, 0.0, 1.0) * 5.0 / 6.0);
    } else {
        rgb = mix(ubuf.colorA.rgb, ubuf.colorB.rgb, x * 0.5 + 0.5);
    }
    float alpha = ubuf.opacity * mix(0.35, 1.0, f) * g;
    vColor = vec4(rgb * alpha, alpha);
}
