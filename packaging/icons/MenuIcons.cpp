#include "MenuIcons.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quvix::menuicons {

namespace {

using quvix::theme::Image;
using quvix::theme::Point;
using quvix::theme::Rgb;
using quvix::theme::Shape;

constexpr Rgb kPurple{137, 115, 196};
constexpr Rgb kDeepPurple{84, 62, 150};
constexpr Rgb kInk{16, 16, 24};
constexpr Rgb kPaper{250, 248, 255};
constexpr Rgb kStamp{150, 150, 164};
constexpr Rgb kWhite{255, 255, 255};

// Everything is drawn on a unit square scaled to the icon's size.
struct Grid
{
    int size;
    float operator()(float unit) const { return unit * float(size); }
    Point at(float ux, float uy) const { return {ux * float(size), uy * float(size)}; }
    // An outline at least one pixel wide, so small icons keep their edge.
    float stroke(float unit) const { return std::max(1.0f, unit * float(size)); }
    // Fine sampling for small icons; large ones have enough pixels of their own.
    int samples() const { return size >= 128 ? 2 : 4; }
};

Shape roundedRect(Point a, Point b, float radius)
{
    const float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    const float hx = (b.x - a.x) / 2 - radius, hy = (b.y - a.y) / 2 - radius;
    return [=](float x, float y) {
        const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
        return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) +
               std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

// A soft shadow under the shape, so the icon stands out on light and dark panels.
void shadow(Image& img, const Grid& g, const Shape& s)
{
    quvix::theme::paint(img, quvix::theme::translate(s, 0, g(0.025f)), kInk, g(0.01f), g.samples(),
                        0.28f);
}

} // namespace

Image logViewer(int size)
{
    const Grid g{size};
    Image img(size, size);
    const Shape bubble = quvix::theme::unite(
        roundedRect(g.at(0.06f, 0.10f), g.at(0.94f, 0.76f), g(0.14f)),
        quvix::theme::polygon({g.at(0.20f, 0.70f), g.at(0.44f, 0.70f), g.at(0.14f, 0.94f)}));
    shadow(img, g, bubble);
    quvix::theme::paintOutlined(img, bubble, kPurple, kInk, g.stroke(0.025f), g.samples());
    quvix::theme::paint(img, roundedRect(g.at(0.15f, 0.19f), g.at(0.85f, 0.67f), g(0.05f)), kPaper,
                        0, g.samples());

    // Log lines: a grey time stamp, then words in the client's colours. Fewer, bolder
    // lines on the smallest icons.
    struct Word
    {
        float from, to;
        Rgb colour;
    };
    const std::array<std::array<Word, 2>, 4> lines{{
        {{{0.35f, 0.52f, {200, 30, 40}}, {0.60f, 0.77f, {0, 0, 127}}}},
        {{{0.35f, 0.46f, {0, 147, 0}}, {0.54f, 0.72f, {40, 40, 48}}}},
        {{{0.35f, 0.58f, {252, 127, 0}}, {0.66f, 0.77f, {40, 40, 48}}}},
        {{{0.35f, 0.42f, {0, 0, 127}}, {0.50f, 0.68f, {156, 0, 156}}}},
    }};
    // Round caps reach half the width past each end; the ends leave room for a gap.
    const int count = size < 32 ? 2 : 4;
    const float top = 0.28f, bottom = 0.58f;
    const float step = (bottom - top) / float(count - 1);
    const float width = count == 2 ? 0.10f : 0.05f;
    for (int i = 0; i < count; ++i) {
        const float y = top + step * float(i);
        quvix::theme::paint(img, quvix::theme::line(g.at(0.22f, y), g.at(0.27f, y), g(width)),
                            kStamp, 0, g.samples());
        for (const Word& w : lines[std::size_t(i)])
            quvix::theme::paint(img, quvix::theme::line(g.at(w.from, y), g.at(w.to, y), g(width)),
                                w.colour, 0, g.samples());
    }
    return img;
}

Image updater(int size)
{
    const Grid g{size};
    Image img(size, size);
    const Shape tile = roundedRect(g.at(0.06f, 0.06f), g.at(0.94f, 0.94f), g(0.18f));
    shadow(img, g, tile);
    quvix::theme::paintOutlined(img, tile, kPurple, kInk, g.stroke(0.025f), g.samples());
    // A deeper band at the bottom for the tray to sit in.
    quvix::theme::paint(img,
                        quvix::theme::intersect(tile, quvix::theme::rect(0, g(0.66f), g(1), g(1))),
                        kDeepPurple, 0, g.samples());

    const Shape arrow = quvix::theme::unite(
        quvix::theme::rect(g(0.41f), g(0.16f), g(0.59f), g(0.46f)),
        quvix::theme::polygon({g.at(0.24f, 0.42f), g.at(0.76f, 0.42f), g.at(0.50f, 0.68f)}));
    const Shape tray = quvix::theme::unite(
        quvix::theme::line(g.at(0.22f, 0.64f), g.at(0.22f, 0.80f), g(0.08f)),
        quvix::theme::unite(quvix::theme::line(g.at(0.22f, 0.80f), g.at(0.78f, 0.80f), g(0.08f)),
                            quvix::theme::line(g.at(0.78f, 0.80f), g.at(0.78f, 0.64f), g(0.08f))));
    for (const Shape& s : {arrow, tray})
        quvix::theme::paintOutlined(img, s, kWhite, kInk, g.stroke(0.02f), g.samples());
    return img;
}

} // namespace quvix::menuicons
