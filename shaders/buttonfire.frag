#version 440
// The fire under the fill button: flames off the face's top edge, sparks rising on a scrolling grid and
// a glow round all four sides; low at rest (heat 0), higher when hovered (heat 1). Premultiplied, with
// alpha equal to the brightest channel, and nothing within 8 pixels of the effect's borders.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float time;
    float heat;
    float radius;
    vec2 size;
    vec4 face;
    vec4 color;
};

// smoothstep by its formula, also for a falling ramp (e0 above e1), which GLSL leaves undefined.
float ramp(float e0, float e1, float x)
{
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

float roundedBox(vec2 p, vec2 b, float r)
{
    vec2 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float hash(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// Three-dimensional simplex noise in its usual shader form: a permutation polynomial over mod 289,
// gradients from a 7 x 7 lattice, four corners weighted by max(0.6 - r^2, 0)^4, scaled by 42.
vec3 mod289(vec3 x) { return x - floor(x / 289.0) * 289.0; }
vec4 mod289(vec4 x) { return x - floor(x / 289.0) * 289.0; }
vec4 permute(vec4 x) { return mod289((x * 34.0 + 1.0) * x); }
vec4 taylorInvSqrt(vec4 r) { return 1.79284286499023 - 0.85373473167419 * r; }

float snoise(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);

    // Skew to the simplex cell, then find the four corners.
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g, l.zxy);
    vec3 i2 = max(g, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - 0.5;

    i = mod289(i);
    vec4 p = permute(permute(permute(i.z + vec4(0.0, i1.z, i2.z, 1.0))
                             + i.y + vec4(0.0, i1.y, i2.y, 1.0))
                     + i.x + vec4(0.0, i1.x, i2.x, 1.0));

    // Gradients: 7 x 7 points over a square, folded onto an octahedron.
    const float n = 1.0 / 7.0;
    vec4 j = p - 49.0 * floor(p * n * n);
    vec4 gx = floor(j * n);
    vec4 gy = floor(j - 7.0 * gx);
    vec4 x = gx * (2.0 * n) + (0.5 * n - 1.0);
    vec4 y = gy * (2.0 * n) + (0.5 * n - 1.0);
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

void main()
{
    float h = face.w;
    float t = time;
    vec3 accent = color.rgb;
    vec2 px = qt_TexCoord0 * size;
    vec2 halfSize = face.zw * 0.5;
    vec2 centre = face.xy + halfSize;

    // The glow round the face, breathing slowly.
    float outside = max(roundedBox(px - centre, halfSize, radius), 0.0);
    float breathe = 0.78 + 0.22 * snoise(vec3(px * 1.6 / h, 1.2 * t));
    float glow = exp(-outside / (0.24 * h)) * breathe * mix(0.3, 0.8, heat);

    // The flames: climbing, warped noise fed along the face's top edge, fading at its ends.
    float up = (face.y + 2.0) - px.y;
    float across = (px.x - face.x) / face.z;
    float fuel = ramp(0.0, 0.24, across) * ramp(1.0, 0.76, across);
    float tall = h * mix(0.55, 1.25, heat);
    float k = 2.4 / h;
    vec3 P = vec3(px.x * k, px.y * k * 0.55 + 1.7 * t, 0.5 * t);
    vec3 warp = vec3(snoise(P * 1.6 + vec3(11.0, 0.0, 0.0)), snoise(P * 1.6 + vec3(0.0, 23.0, 0.0)), 0.0);
    float noise = 0.5 + 0.5 * (0.65 * snoise(P + 0.35 * warp) + 0.35 * snoise(P * 2.1 + 0.35 * warp));
    float body = noise * fuel * 1.45 - up / tall;
    float f = ramp(0.0, 0.6, body) * ramp(-1.5, 0.5, up);

    vec3 deep = accent * accent * 0.55;
    vec3 hot = mix(accent, vec3(1.0), 0.72);
    vec3 shade = mix(deep, accent, ramp(0.0, 0.5, f));
    shade = mix(shade, hot, ramp(0.55, 1.0, f));
    vec3 fire = shade * 1.4 * f * mix(0.55, 1.0, heat);

    // Sparks: at most one per cell of a grid rising 1.9 button heights a second.
    float cellSize = 0.34 * h;
    vec2 sp = vec2(px.x, px.y + 1.9 * t * h) / cellSize;
    vec2 cell = floor(sp);
    float r = hash(cell);
    float r2 = hash(cell + 7.13);
    vec2 at = vec2(hash(cell + 3.31), hash(cell + 5.77)) - 0.5;
    at.x += 0.22 * sin(2.6 * t + 31.0 * r);
    float dotSize = 0.05 + 0.07 * r2;
    float spark = ramp(dotSize, 0.25 * dotSize, length(fract(sp) - 0.5 - 0.6 * at));
    float lives = tall * (0.7 + 1.3 * r2);
    float alive = step(mix(0.82, 0.55, heat), r) * ramp(lives, 0.4 * lives, up) * ramp(0.0, 0.15 * h, up) * fuel;
    vec3 sparks = mix(accent, vec3(1.0), 0.45) * spark * alive * mix(0.5, 1.0, heat);

    float edge = ramp(0.0, 8.0, px.x) * ramp(0.0, 8.0, size.x - px.x)
        * ramp(0.0, 8.0, px.y) * ramp(0.0, 8.0, size.y - px.y);
    vec3 c = (max(fire, sparks) + accent * glow) * edge;
    float a = clamp(max(c.r, max(c.g, c.b)), 0.0, 1.0);
    fragColor = vec4(min(c, vec3(a)), a) * qt_Opacity;
}
