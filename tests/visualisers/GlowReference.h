/*
 * Works out the expected glow image in plain double arithmetic, one pixel at a time. apply() turns
 * the image into a Texture and sends each step through pass(), which calls a lambda at every pixel
 * centre. The bright pass feeds both the two-step blur and the rays, and the last pass adds these
 * to the untouched source. Every lambda reads finished textures only, so the order of the passes
 * is fixed by what each one samples.
 */
#pragma once

// The glow's five passes worked out on the CPU from their documented formulas, for images small enough
// that the passes run at full size (the smaller side below 128 pixels). Colours are premultiplied red, green,
// blue, alpha in 0..1; every pass result is kept at 8 bits a channel, as the GPU's textures keep it, and
// textures are read with bilinear filtering, clamped at the edges, uv (0, 0) at the first row's first
// pixel.
#include "app/RenderStyle.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace sonarglow::test {

class GlowReference {
public:
    using Texel = std::array<double, 4>;

    struct Texture {
        int width = 0;
        int height = 0;
        std::vector<Texel> texels;

        // Texels lie row by row. Coordinates outside the image give the nearest edge texel, which
        // sample() relies on for its x0 + 1 and y0 + 1 reads. The texture must not be empty, since
        // std::clamp needs its lower bound not above its upper.
        const Texel& at(int x, int y) const
        {
            return texels[std::size_t(std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1))];
        }
        Texel sample(double u, double v) const
        {
            // Half a texel is taken off so that whole numbers fall on texel centres: with width 8,
            // u = 3.5 / 8 gives x = 3 and fx = 0, which returns texel 3 unblended.
            const double x = u * width - 0.5;
            const double y = v * height - 0.5;
            // floor, not a plain cast: x = -0.25 must give x0 = -1 and fx = 0.75, where truncation
            // would give 0 and a negative weight.
            const int x0 = int(std::floor(x));
            const int y0 = int(std::floor(y));
            const double fx = x - x0;
            const double fy = y - y0;
            Texel result{};
            for (int c = 0; c < 4; ++c) {
                const double top = at(x0, y0)[c] * (1 - fx) + at(x0 + 1, y0)[c] * fx;
                const double bottom = at(x0, y0 + 1)[c] * (1 - fx) + at(x0 + 1, y0 + 1)[c] * fx;
                result[c] = top * (1 - fy) + bottom * fy;
            }
            return result;
        }
    };

    // The image with the glow of the block, as the GPU pass should leave it (ARGB32 premultiplied).
    static QImage apply(const QImage& image, const RenderStyle::Bloom& bloom)
    {
        const Texture source = fromImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        const int w = source.width;
        const int h = source.height;
        // The lower limit keeps a zero or negative radius from collapsing or mirroring the blur
        // offsets.
        const double rho = std::max(bloom.radius, 0.1);

        const Texture bright = pass(w, h, [&](double u, double v) {
            const Texel c = source.sample(u, v);
            // The colours are premultiplied, so transparency lowers the luma too: white at half
            // alpha counts as 0.5.
            const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            // The least knee keeps smoothstep's divisor above zero. With threshold 0.6 and knee
            // 0.2, a luma of 0.7 gives t = 0.5 and k = 0.5.
            const double k = smoothstep(bloom.threshold, bloom.threshold + std::max(bloom.knee, 0.0001), luma);
            return scaled(c, k);
        });
        const auto blur = [&](const Texture& input, double du, double dv) {
            return pass(w, h, [&](double u, double v) {
                // Offsets are in steps of (du, dv). At a radius of 1 they fall between texels, so
                // each outer read blends two neighbours and five reads cover nine texels. The
                // weights add up to 1, so a flat area keeps its brightness.
                const auto s = [&](double offset) { return input.sample(u + offset * du, v + offset * dv); };
                Texel sum{};
                add(sum, s(0.0), 0.2270270);
                add(sum, s(1.3846154), 0.3162162);
                add(sum, s(-1.3846154), 0.3162162);
                add(sum, s(3.2307692), 0.0702703);
                add(sum, s(-3.2307692), 0.0702703);
                return sum;
            });
        };
        // Dividing by w and h turns a radius in pixels into uv. The horizontal result is already
        // rounded to 8 bits when the vertical blur reads it, so merging or swapping the two can
        // change the last bit.
        const Texture horizontal = blur(bright, rho / w, 0.0);
        const Texture glow = blur(horizontal, 0.0, rho / h);
        const Texture rays = pass(w, h, [&](double u, double v) {
            // Each step is 1/24 of rayLength times the way to the centre. For u = 0.1 and
            // rayLength 0.6 the step is 0.01, and the last sample (i = 23) lies at 0.33.
            const double su = (0.5 - u) * bloom.rayLength / 24.0;
            const double sv = (0.5 - v) * bloom.rayLength / 24.0;
            Texel sum{};
            double weight = 1.0;
            double total = 0.0;
            for (int i = 0; i < 24; ++i) {
                add(sum, bright.sample(u + i * su, v + i * sv), weight);
                total += weight;
                weight *= bloom.rayDecay;
            }
            // Dividing by the summed weights keeps a flat area unchanged whatever the decay. A
            // negative decay can bring the total to zero, which gives an empty texel instead of a
            // division by zero.
            return total > 0.0 ? scaled(sum, 1.0 / total) : Texel{};
        });
        const Texture result = pass(w, h, [&](double u, double v) {
            const double eu = u - 0.5;
            const double ev = v - 0.5;
            const double r = std::hypot(eu, ev);
            // A pixel at the very centre, as in an image with odd sides, has no direction;
            // dividing by r there would give NaN.
            const double nu = r > 0.0001 ? eu / r : 0.0;
            const double nv = r > 0.0001 ? ev / r : 0.0;
            const double shift = bloom.dispersion * r * r;
            // For a positive shift, red is read nearer the centre and blue farther out, while
            // green and alpha stay in place.
            const auto fringed = [&](const Texture& t, double by) {
                const Texel centre = t.sample(u, v);
                return Texel{t.sample(u - nu * by, v - nv * by)[0], centre[1], t.sample(u + nu * by, v + nv * by)[2],
                             centre[3]};
            };
            const Texel base = fringed(source, 0.15 * shift);
            const Texel bloomed = fringed(glow, 2.0 * shift);
            const Texel ray = fringed(rays, 2.0 * shift);
            const double rayGain = bloom.radialBlur * 8.0;
            const double alpha = std::clamp(base[3] + bloomed[3] * bloom.intensity + ray[3] * rayGain, 0.0, 1.0);
            Texel out{};
            // Fringing moves red and blue but not alpha, so a channel can end up above its alpha;
            // the limit restores a valid premultiplied colour.
            for (int c = 0; c < 3; ++c)
                out[c] = std::min(base[c] + bloomed[c] * bloom.intensity + ray[c] * rayGain, alpha);
            out[3] = alpha;
            return out;
        });
        return toImage(result);
    }

private:
    static double smoothstep(double e0, double e1, double x)
    {
        const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }
    static Texel scaled(Texel texel, double factor)
    {
        for (double& channel : texel)
            channel *= factor;
        return texel;
    }
    static void add(Texel& sum, const Texel& texel, double weight)
    {
        for (int c = 0; c < 4; ++c)
            sum[c] += texel[c] * weight;
    }
    // Clamps before rounding, so anything above 1 is lost between passes. 0.5 becomes 128 / 255,
    // about 0.502.
    static double stored(double value) { return std::round(std::clamp(value, 0.0, 1.0) * 255.0) / 255.0; }

    // Runs a fragment function at every pixel centre and keeps the results at 8 bits.
    template <typename Fragment>
    static Texture pass(int width, int height, Fragment fragment)
    {
        Texture target{width, height, std::vector<Texel>(std::size_t(width * height))};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The half pixel matches the one sample() takes off, so reading a texture of the
                // same size at (u, v) gives that very pixel.
                Texel texel = fragment((x + 0.5) / width, (y + 0.5) / height);
                for (double& channel : texel)
                    channel = stored(channel);
                target.texels[std::size_t(y * width + x)] = texel;
            }
        }
        return target;
    }
    static Texture fromImage(const QImage& image)
    {
        Texture texture{image.width(), image.height(), {}};
        texture.texels.reserve(std::size_t(image.width() * image.height()));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // For this format pixel() returns the stored premultiplied channels, so they are
                // not multiplied by alpha again.
                const QRgb p = image.pixel(x, y);
                texture.texels.push_back({qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0, qAlpha(p) / 255.0});
            }
        }
        return texture;
    }
    static QImage toImage(const Texture& texture)
    {
        QImage image(texture.width, texture.height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < texture.height; ++y) {
            for (int x = 0; x < texture.width; ++x) {
                const Texel& t = texture.at(x, y);
                // pass() has left multiples of 1/255, so rounding recovers the exact byte where
                // truncation could fall one short.
                const auto byte = [](double value) { return int(std::lround(value * 255.0)); };
                image.setPixel(x, y, qRgba(byte(t[0]), byte(t[1]), byte(t[2]), byte(t[3])));
            }
        }
        return image;
    }
};

} // namespace sonarglow::test
