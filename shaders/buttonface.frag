#version 440
// The fill button's face: its colour with a fresnel-like border and a light that runs round the
// border, ten per cent darker while pressed. Premultiplied output with a one-pixel antialiased edge.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float time;
    float heat;
    float press;
    float radius;
    vec2 size;
    vec4 color;
};

const float PI = 3.14159265;

// smoothstep by its formula, also for a falling ramp (e0 above e1), which GLSL leaves undefined.
float ramp(float e0, float e1, float x)
{
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Distance from a rounded box of half size b and corner radius r; negative inside.
float roundedBox(vec2 p, vec2 b, float r)
{
    vec2 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main()
{
    vec2 halfSize = size * 0.5;
    vec2 p = qt_TexCoord0 * size - halfSize;
    float d = roundedBox(p, halfSize, radius);
    float cover = clamp(0.5 - d, 0.0, 1.0);

    float rim = exp(min(d, 0.0) / mix(2.2, 3.2, heat));
    float top = 0.75 + 0.25 * ramp(halfSize.y, -halfSize.y, p.y);
    float edge = rim * top * mix(0.38, 0.62, heat);

    // The running light: clockwise on screen, one turn every 1 / 0.18 s at rest, 1 / 0.28 s when hot,
    // with a weaker lobe diametrically opposite.
    float angle = atan(p.y / halfSize.y, p.x / halfSize.x);
    float at = mod(time * mix(0.18, 0.28, heat), 1.0) * 2.0 * PI - PI;
    float gap = abs(mod(angle - at + PI, 2.0 * PI) - PI);
    float sweep = exp(-gap * gap / 0.18) + 0.6 * exp(-(PI - gap) * (PI - gap) / 0.10);
    float arc = rim * sweep * mix(0.45, 0.95, heat);

    vec3 light = mix(color.rgb, vec3(1.0), 0.7);
    vec3 col = color.rgb * (1.0 - 0.1 * press);
    col = mix(col, light, clamp(edge + arc, 0.0, 1.0));
    fragColor = vec4(col, 1.0) * cover * qt_Opacity;
}
