// Draws the splash illustration: a dark landscape of glowing waves running from orange on the left to
// blue on the right, receding towards a low horizon. The build runs it, so the picture is ours and the
// same on every build: no randomness but a fixed hash, no fonts, no text.
//
// Usage: sonarglow_splash_art <output.jpg>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kWidth = 1448;
constexpr int kHeight = 1086;
constexpr int kWaves = 14;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb mix(const Rgb& a, const Rgb& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The waves' colour across the picture: orange, a warm pink in the middle, then blue.
Rgb waveColour(double across)
{
    const Rgb orange{1.00, 0.47, 0.14};
    const Rgb rose{0.93, 0.30, 0.52};
    const Rgb blue{0.18, 0.52, 1.00};
    if (across < 0.5)
        return mix(orange, rose, across / 0.5);
    return mix(rose, blue, (across - 0.5) / 0.5);
}

// A fixed integer hash, so the faint stars fall on the same pixels on every build.
std::uint32_t hash(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

struct Wave {
    double depth;     // 0 at the horizon, 1 at the front edge
    double baseY;     // resting height in pixels
    double amplitude; // pixels
    double frequency; // radians per pixel
    double phase;
    double width;     // core line half-width in pixels
};

std::array<Wave, kWaves> makeWaves()
{
    std::array<Wave, kWaves> waves{};
    const double horizon = kHeight * 0.42;
    for (int i = 0; i < kWaves; ++i) {
        const double depth = double(i) / (kWaves - 1);
        // Perspective: the lines crowd together towards the horizon and spread out in front.
        const double y = horizon + (kHeight * 1.02 - horizon) * std::pow(depth, 1.7);
        waves[i] = {depth, y, 6.0 + 46.0 * depth * depth, 0.0042 + 0.0035 * (1.0 - depth),
                    1.3 * i + 0.4 * std::sin(2.1 * i), 0.9 + 2.6 * depth};
    }
    return waves;
}

double waveY(const Wave& w, double x)
{
    return w.baseY + w.amplitude * (std::sin(w.frequency * x + w.phase) * 0.75
                                    + std::sin(w.frequency * 2.3 * x - 0.7 * w.phase) * 0.25);
}

QImage draw()
{
    const std::array<Wave, kWaves> waves = makeWaves();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const double horizon = kHeight * 0.42;
    for (int py = 0; py < kHeight; ++py) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = 0; px < kWidth; ++px) {
            const double x = px + 0.5;
            const double y = py + 0.5;
            const double across = x / kWidth;
            // Night sky: near black at the top, a deep blue haze over the horizon, dark ground below.
            const double haze = std::exp(-std::pow((y - horizon) / (kHeight * 0.16), 2.0));
            Rgb c = mix(Rgb{0.020, 0.020, 0.035}, Rgb{0.045, 0.040, 0.090}, y / kHeight);
            const Rgb glowTint = waveColour(across);
            c.r += glowTint.r * 0.10 * haze;
            c.g += glowTint.g * 0.10 * haze;
            c.b += glowTint.b * 0.10 * haze;
            // Faint stars above the horizon.
            if (y < horizon * 0.9 && hash(px, py) % 2600u == 0u) {
                const double star = 0.25 + 0.5 * double(hash(py, px) % 1000u) / 1000.0;
                c.r += star;
                c.g += star;
                c.b += star * 1.1;
            }
            // Each wave: a bright core, a soft halo, and a faint wash of light below it.
            for (const Wave& w : waves) {
                const double d = y - waveY(w, x);
                const double core = std::exp(-(d * d) / (2.0 * w.width * w.width));
                const double halo = std::exp(-std::fabs(d) / (6.0 + 26.0 * w.depth));
                const double wash = d > 0 ? std::exp(-d / (30.0 + 60.0 * w.depth)) * 0.10 : 0.0;
                // Lines fade out towards the horizon and pulse gently along their length.
                const double fade = 0.25 + 0.75 * w.depth;
                const double pulse = 0.75 + 0.25 * std::sin(x * 0.006 + w.phase * 1.7);
                const double energy = (core * 1.1 + halo * 0.35 + wash) * fade * pulse;
                const Rgb tint = waveColour(std::clamp(across + 0.12 * (w.depth - 0.5), 0.0, 1.0));
                c.r += tint.r * energy;
                c.g += tint.g * energy;
                c.b += tint.b * energy;
            }
            // Darken the corners a little.
            const double vx = (x / kWidth - 0.5) * 2.0;
            const double vy = (y / kHeight - 0.5) * 2.0;
            const double vignette = 1.0 - 0.35 * std::min(1.0, (vx * vx + vy * vy) * 0.5);
            // Soft tone curve, so overlapping glows saturate instead of clipping hard.
            auto tone = [vignette](double v) {
                return int(std::lround(255.0 * (1.0 - std::exp(-v * vignette * 1.4))));
            };
            row[px] = qRgb(tone(c.r), tone(c.g), tone(c.b));
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sonarglow_splash_art <output.jpg>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!draw().save(path, "JPG", 90)) {
        std::fprintf(stderr, "sonarglow_splash_art: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
