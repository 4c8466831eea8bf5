// A small drawing surface for the theme's artwork.
//
// Shapes are signed distance functions (negative inside, in pixels), so outlines,
// unions and cut-outs are one-liners, and painting samples each pixel on a grid
// for smooth edges. Everything is deterministic: the same build draws the same bytes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quvix::theme {

struct Rgb
{
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One pixel: straight (not premultiplied) colour in 0..255 and coverage 0..1.
struct Pixel
{
    float r = 0, g = 0, b = 0, a = 0;
};

class Image
{
public:
    Image(int width, int height)
        : width_(width), height_(height), pixels_(std::size_t(width) * std::size_t(height))
    {
    }

    int width() const { return width_; }
    int height() const { return height_; }
    Pixel& at(int x, int y)
    {
        return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
    }
    const Pixel& at(int x, int y) const
    {
        return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
    }

    Rgb rgb(int x, int y) const
    {
        const Pixel& p = at(x, y);
        auto c = [](float v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
        return {c(p.r), c(p.g), c(p.b)};
    }

    void fill(Rgb c)
    {
        for (Pixel& p : pixels_)
            p = {float(c.r), float(c.g), float(c.b), 1.0f};
    }

    // Lays colour c with coverage a over the pixel.
    void blend(int x, int y, float r, float g, float b, float a)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || a <= 0.0f)
            return;
        Pixel& p = at(x, y);
        const float outA = a + p.a * (1.0f - a);
        const float under = p.a * (1.0f - a);
        p.r = (r * a + p.r * under) / outA;
        p.g = (g * a + p.g * under) / outA;
        p.b = (b * a + p.b * under) / outA;
        p.a = outA;
    }

private:
    int width_;
    int height_;
    std::vector<Pixel> pixels_;
};

struct Point
{
    float x = 0, y = 0;
};

using Shape = std::function<float(float x, float y)>;

inline Shape circle(Point c, float radius)
{
    return [=](float x, float y) { return std::hypot(x - c.x, y - c.y) - radius; };
}

inline float segmentDistance(Point a, Point b, float x, float y)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// A stroke from a to b with round ends.
inline Shape line(Point a, Point b, float width)
{
    return [=](float x, float y) { return segmentDistance(a, b, x, y) - width / 2; };
}

inline Shape polygon(std::vector<Point> pts)
{
    return [pts = std::move(pts)](float x, float y) {
        float d = 1e9f;
        bool inside = false;
        for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const Point a = pts[j], b = pts[i];
            d = std::min(d, segmentDistance(a, b, x, y));
            if ((b.y > y) != (a.y > y) && x < (a.x - b.x) * (y - b.y) / (a.y - b.y) + b.x)
                inside = !inside;
        }
        return inside ? -d : d;
    };
}

inline Shape rect(float x0, float y0, float x1, float y1)
{
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

inline Shape unite(Shape a, Shape b)
{
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

inline Shape intersect(Shape a, Shape b)
{
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

inline Shape subtract(Shape a, Shape b)
{
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

// The band of width w along the shape's edge.
inline Shape ring(Shape s, float width)
{
    return [=](float x, float y) { return std::abs(s(x, y)) - width / 2; };
}

// The shape turned by angle (radians) about the centre.
inline Shape rotate(Shape s, Point centre, float angle)
{
    const float c = std::cos(angle), sn = std::sin(angle);
    return [=](float x, float y) {
        const float dx = x - centre.x, dy = y - centre.y;
        return s(centre.x + dx * c + dy * sn, centre.y - dx * sn + dy * c);
    };
}

inline Shape translate(Shape s, float dx, float dy)
{
    return [=](float x, float y) { return s(x - dx, y - dy); };
}

// Paints colour c where the shape, grown by `grow` pixels, covers the pixel.
// `samples` is the grid per pixel side: 1 gives hard pixel edges (for palette
// and mask images), 4 gives smooth ones.
inline void paint(Image& img, const Shape& s, Rgb c, float grow = 0.0f, int samples = 4,
                  float opacity = 1.0f)
{
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            int hits = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    if (s(float(x) + (float(sx) + 0.5f) / float(samples),
                          float(y) + (float(sy) + 0.5f) / float(samples)) <= grow)
                        ++hits;
            if (hits)
                img.blend(x, y, c.r, c.g, c.b, opacity * float(hits) / float(samples * samples));
        }
    }
}

// A shape drawn with a fill and an outline of the given width around it.
inline void paintOutlined(Image& img, const Shape& s, Rgb fill, Rgb outline, float outlineWidth,
                          int samples = 4)
{
    paint(img, s, outline, outlineWidth, samples);
    paint(img, s, fill, 0.0f, samples);
}

// Deterministic pseudo-random numbers, the same on every build host.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [-1, 1).
    double signedUniform() { return uniform() * 2.0 - 1.0; }

private:
    std::uint64_t state_;
};

} // namespace quvix::theme
