/*
 * Draws a desktop theme's pictures and synthesises the background sound that goes with them. Small
 * helpers build shapes as functions of a point, negative inside, and the drawing functions layer
 * these onto images from back to front, so the order of paint calls decides what stays visible.
 * Frame builders return the distinct pictures of an animation, and the table of cursors joins them
 * with a hot spot, timing and playing order. The wall and the sound draw on Random with fixed
 * seeds, so adding, dropping or reordering a draw changes everything generated after it. No
 * function here keeps state between calls.
 */
#include "Artwork.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numbers>

namespace quvix::theme {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

constexpr Rgb kBlack{16, 16, 24};
constexpr Rgb kWhite{255, 255, 255};

// All three 16 by 16 signs start from this tile, so a change here reaches each of them.
Image background16(bool highlighted)
{
    Image img(16, 16);
    img.fill(highlighted ? kLightPurple : kPurple);
    return img;
}

float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

Rgb mix(Rgb a, Rgb b, float t)
{
    // The weight is clamped first, so the result lies between the two bytes and the cast cannot
    // wrap. Halves round away from zero: 10 to 20 at 0.25 gives 12.5, stored as 13.
    auto c = [t](std::uint8_t x, std::uint8_t y) {
        return std::uint8_t(std::lround(lerp(float(x), float(y), std::clamp(t, 0.0f, 1.0f))));
    };
    return {c(a.r, b.r), c(a.g, b.g), c(a.b, b.b)};
}

// Eases from 0 at e0 to 1 at e1 with a flat slope at both ends. The edges must differ, or the
// division is by zero. For edges 0.46 and 0.68, x = 0.57 gives t = 0.5 and a result of 0.5.
float smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Smooth lattice noise in 0..1, tiled by nothing: the strip is drawn once.
float latticeValue(int x, int y, std::uint64_t seed)
{
    // The value depends only on the point and the seed, so neighbouring cells agree on the corners
    // they share. Going through 32 bits first keeps a negative coordinate from spreading its sign
    // over the upper half; y = -1 does occur, in the wall's top rows.
    Random r(seed ^ (std::uint64_t(std::uint32_t(x)) << 32) ^
             std::uint64_t(std::uint32_t(y)) * 0x632BE59BD9B4E019ull);
    return float(r.uniform());
}

float valueNoise(float x, float y, std::uint64_t seed)
{
    // floor, not a plain cast, keeps the fraction in 0..1 below zero: -0.16 becomes cell -1 with
    // fraction 0.84, where a cast would give cell 0 and fraction -0.16.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    // Easing the fractions flattens the slope at the lattice points, which hides the creases plain
    // linear blending leaves along cell borders.
    const float fx = smoothstep(0, 1, x - float(x0)), fy = smoothstep(0, 1, y - float(y0));
    const float top = lerp(latticeValue(x0, y0, seed), latticeValue(x0 + 1, y0, seed), fx);
    const float bottom =
        lerp(latticeValue(x0, y0 + 1, seed), latticeValue(x0 + 1, y0 + 1, seed), fx);
    return lerp(top, bottom, fy);
}

// Adds five layers of noise, each about twice as fine and half as strong as the one before. The
// weights sum to 0.96875, and dividing by that sum keeps the result in the range of a single layer
// even if the number of octaves changes.
float fractalNoise(float x, float y, std::uint64_t seed)
{
    float sum = 0, amplitude = 0.5f, norm = 0;
    for (int octave = 0; octave < 5; ++octave) {
        // Each octave has its own seed; with a common one the layers would repeat the same lattice
        // values at different scales.
        sum += amplitude * valueNoise(x, y, seed + std::uint64_t(octave));
        norm += amplitude;
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum / norm;
}

// The arrow pointer with its tip on the pixel (x, y).
Shape arrowPointer(float x, float y, float scale = 1.0f)
{
    // Offsets are measured from the tip, so scaling leaves the tip in place and the hot spot stays
    // valid. The added 0.5 puts the tip in the middle of its pixel. At scale 1.15 the corner {7,
    // 19} lands 8.55 right of and 22.35 below the pixel's corner.
    const std::array<Point, 7> outline{
        {{0, 0}, {0, 16}, {4, 12.5f}, {7, 19}, {9.5f, 18}, {6.5f, 11.5f}, {11.5f, 11.5f}}};
    std::vector<Point> pts;
    for (Point p : outline)
        pts.push_back({x + 0.5f + p.x * scale, y + 0.5f + p.y * scale});
    return polygon(pts);
}

// A double-headed arrow through the centre, turned by angle.
Shape doubleArrow(Point c, float angle, float halfLength, float headLength = 4.0f,
                  float headHalfWidth = 3.5f)
{
    // The shaft runs half a pixel into each head so that no gap shows at the joint: for a half
    // length of 7 and a head of 4, the head's base is at 3 and the shaft ends at 3.5.
    const float shaftEnd = halfLength - headLength + 0.5f;
    Shape s = unite(rect(c.x - shaftEnd, c.y - 1.0f, c.x + shaftEnd, c.y + 1.0f),
                    unite(polygon({{c.x + halfLength, c.y},
                                   {c.x + halfLength - headLength, c.y - headHalfWidth},
                                   {c.x + halfLength - headLength, c.y + headHalfWidth}}),
                          polygon({{c.x - halfLength, c.y},
                                   {c.x - halfLength + headLength, c.y + headHalfWidth},
                                   {c.x - halfLength + headLength, c.y - headHalfWidth}})));
    return angle == 0.0f ? s : rotate(s, c, angle);
}

// Unlike the sign tile, nothing is filled in, so around the drawing a frame keeps whatever a new
// Image holds.
Image blankCursor()
{
    return Image(32, 32);
}

// The shared pointer of ALT, BKG, NOR and PEN: a purple arrow with a glint
// sweeping from its tip to its tail.
std::vector<Image> sweepingArrow(int frames)
{
    std::vector<Image> out;
    const Shape arrow = arrowPointer(0, 0, 1.15f);
    for (int f = 0; f < frames; ++f) {
        Image img = blankCursor();
        paintOutlined(img, arrow, kPurple, kBlack, 1.0f);
        // The glint's centre moves a fixed 2.2 per frame, not a share of the frame count. Thirteen
        // frames take it from -3, just before the tip, to 23.4, near the tail; another count would
        // end the sweep elsewhere.
        const float band = -3.0f + float(f) * 2.2f;
        // The lambda is negative within 2.2 of the band's centre, and intersect keeps the part of
        // that strip lying on the arrow. The weaker strip painted next is 4.5 to each side and
        // covers this one too, which softens the edge.
        paint(img,
              intersect(arrow, [band](float x,
                                      float y) { return std::abs((x * 0.35f + y) - band) - 2.2f; }),
              {246, 238, 255}, 0.0f, 4, 0.85f);
        paint(img,
              intersect(arrow, [band](float x,
                                      float y) { return std::abs((x * 0.35f + y) - band) - 4.5f; }),
              {206, 194, 240}, 0.0f, 4, 0.5f);
        out.push_back(std::move(img));
    }
    return out;
}

// An arrow with a red no-entry sign whose bar turns half a round over the frames.
std::vector<Image> noEntry(int frames)
{
    std::vector<Image> out;
    const Point c{21.5f, 21.5f};
    for (int f = 0; f < frames; ++f) {
        Image img = blankCursor();
        paintOutlined(img, arrowPointer(0, 0, 0.95f), kWhite, kBlack, 1.0f);
        // The black disc is painted 0.9 larger than the light one that follows, so a dark rim is
        // left around the sign.
        paint(img, circle(c, 8.5f), kBlack, 0.9f);
        paint(img, circle(c, 8.5f), {250, 250, 250});
        paint(img, ring(circle(c, 7.0f), 2.6f), {214, 30, 44});
        // A bar looks the same after half a turn, so the step from the last frame back to the
        // first is as large as the others: 22.5 degrees with eight frames.
        const float angle = kPi / 4 + float(f) * kPi / float(frames);
        paint(img, rotate(line({c.x - 6.5f, c.y}, {c.x + 6.5f, c.y}, 2.6f), c, angle),
              {214, 30, 44});
        out.push_back(std::move(img));
    }
    return out;
}

// Cross hairs with four dashes of a ring turning a quarter round over the frames.
std::vector<Image> precision(int frames, int hotX, int hotY)
{
    std::vector<Image> out;
    const Point c{float(hotX) + 0.5f, float(hotY) + 0.5f};
    Shape hairs = unite(unite(line({c.x, c.y - 14}, {c.x, c.y - 3}, 1.0f),
                              line({c.x, c.y + 3}, {c.x, c.y + 14}, 1.0f)),
                        unite(line({c.x - 14, c.y}, {c.x - 3, c.y}, 1.0f),
                              line({c.x + 3, c.y}, {c.x + 14, c.y}, 1.0f)));
    for (int f = 0; f < frames; ++f) {
        Image img = blankCursor();
        // Four equal dashes repeat every quarter turn, so the animation closes without a jump.
        // Twenty frames give 4.5 degrees each.
        const float turn = float(f) * (kPi / 2) / float(frames);
        Shape dashes = intersect(ring(circle(c, 8.5f), 2.8f), [c, turn](float x, float y) {
            float a = std::atan2(y - c.y, x - c.x) - turn;
            // Folds the angle into one quarter, so a single test draws all four dashes. fmod keeps
            // the sign of its first operand; adding four full turns makes that positive.
            a = std::fmod(a + 8 * kPi, kPi / 2);
            // The angle from the quarter's middle times the radius 8.5 is a length along the arc.
            // Each dash thus reaches 3.6 to either side, 7.2 out of a quarter of about 13.4.
            return std::abs(a - kPi / 4) * 8.5f - 3.6f;
        });
        paint(img, dashes, kWhite, 1.0f);
        paint(img, dashes, {96, 56, 196});
        paintOutlined(img, hairs, kBlack, kWhite, 1.0f);
        // Fills exactly the hot spot's pixel, inside the gap that the hairs leave by starting 3
        // from the centre.
        paint(img, rect(c.x - 0.5f, c.y - 0.5f, c.x + 0.5f, c.y + 0.5f), {220, 30, 40});
        out.push_back(std::move(img));
    }
    return out;
}

Shape questionMark(Point c)
{
    // Cutting the lower left quarter out of the ring leaves the open hook; the stem then goes down
    // from the ring's lowest point, with the dot below it.
    Shape hook =
        subtract(ring(circle(c, 3.6f), 2.4f), rect(c.x - 7, c.y + 0.2f, c.x - 0.2f, c.y + 7));
    Shape stem = line({c.x, c.y + 3.6f}, {c.x, c.y + 6.2f}, 2.4f);
    return unite(unite(hook, stem), circle({c.x, c.y + 9.6f}, 1.5f));
}

// An arrow with a question mark that hops.
std::vector<Image> helpSelect(int hotX, int hotY)
{
    // Vertical offsets of the mark, negative being up. The arrow is painted at the same place in
    // each frame, so the hot spot does not move; the last entry dips one pixel below the resting
    // place.
    constexpr std::array<float, 8> hop{0, -1.5f, -3, -4, -3, -1.5f, 0, 1};
    std::vector<Image> out;
    for (float dy : hop) {
        Image img = blankCursor();
        paintOutlined(img, arrowPointer(float(hotX), float(hotY)), kWhite, kBlack, 1.0f, 1);
        paintOutlined(img, questionMark({22.5f, 12.5f + dy}), {0, 0, 255}, kBlack, 1.0f, 1);
        out.push_back(std::move(img));
    }
    return out;
}

// A hand pointing up with its finger tip on the hot spot; the finger bends down
// and back to tap.
std::vector<Image> tappingHand(int frames, int hotX, int hotY)
{
    std::vector<Image> out;
    const float x = float(hotX) + 0.5f, y = float(hotY) + 0.5f;
    // Everything but the pointing finger. It does not change between frames, so it is built once.
    const Shape rest = unite(unite(polygon({{x - 2.0f, y + 9},
                                            {x + 13.5f, y + 9},
                                            {x + 13.5f, y + 18},
                                            {x + 9.5f, y + 23},
                                            {x + 1, y + 23},
                                            {x - 2.0f, y + 17}}),
                                   line({x + 4, y + 8}, {x + 4, y + 12}, 3.6f)),
                             unite(unite(line({x + 7.6f, y + 9}, {x + 7.6f, y + 13}, 3.6f),
                                         line({x + 11.2f, y + 10}, {x + 11.2f, y + 14}, 3.4f)),
                                   line({x - 1.5f, y + 15}, {x - 5.5f, y + 10}, 3.4f)));
    for (int f = 0; f < frames; ++f) {
        Image img = blankCursor();
        // Only the upper end moves, by 1.1 a frame, while the lower end stays at y + 12, so the
        // finger shortens to suggest bending. The seventh frame starts it at y + 8.4; from f = 10
        // on it would pass the lower end and point downwards.
        const Shape finger = line({x, y + 1.8f + float(f) * 1.1f}, {x, y + 12}, 3.6f);
        // The black silhouette of hand and finger together makes the outer outline. The white
        // finger must come last, because the black contour of the rest would otherwise run across
        // it.
        paint(img, unite(rest, finger), kBlack, 1.0f, 1);
        paint(img, rest, kWhite, 0.0f, 1);
        paint(img, ring(rest, 0.9f), kBlack, 0.0f, 1);
        paint(img, finger, kWhite, 0.0f, 1);
        out.push_back(std::move(img));
    }
    return out;
}

// Four arrows out of the hot spot; the left and right pair stretch, then the
// upper and lower pair.
std::vector<Image> moveArrows(int hotX, int hotY)
{
    // Each pair is the extra half length of the horizontal and the vertical arrow. Frame 0 is the
    // rest position for both movements, and the playing order in the cursor table returns to it
    // between them.
    constexpr std::array<std::array<float, 2>, 5> stretch{{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}}};
    const Point c{float(hotX) + 0.5f, float(hotY) + 0.5f};
    std::vector<Image> out;
    for (const auto& s : stretch) {
        Image img = blankCursor();
        const Shape arrows = unite(doubleArrow(c, 0, 9 + s[0], 4.5f, 3.5f),
                                   doubleArrow(c, kPi / 2, 9 + s[1], 4.5f, 3.5f));
        paintOutlined(img, arrows, kWhite, kBlack, 1.0f, 1);
        paint(img, circle(c, 1.6f), {128, 0, 128}, 0.0f, 1);
        out.push_back(std::move(img));
    }
    return out;
}

// A double-headed resize arrow whose heads push outwards over three frames.
std::vector<Image> resizeArrow(float angle, float halfLength, int hotX, int hotY)
{
    // The arrow grows evenly about the hot spot, so the longest frame, halfLength + 2 plus the
    // outline of 1, must fit between there and the image's edge. For HOR the left tip reaches 9.5
    // - 8 = 1.5, which leaves half a pixel beyond the outline.
    const Point c{float(hotX) + 0.5f, float(hotY) + 0.5f};
    std::vector<Image> out;
    for (int f = 0; f < 3; ++f) {
        Image img = blankCursor();
        paintOutlined(img, doubleArrow(c, angle, halfLength + float(f)), kWhite, kBlack, 1.0f, 1);
        out.push_back(std::move(img));
    }
    return out;
}

// The text beam, with letters appearing beside it one by one.
std::vector<Image> textBeam(int frames, int hotX, int hotY)
{
    const float x = float(hotX) + 0.5f, y = float(hotY) + 0.5f;
    const Shape beam = unite(line({x, y - 8}, {x, y + 8}, 1.0f),
                             unite(unite(line({x - 3, y - 9}, {x - 1, y - 9}, 1.0f),
                                         line({x + 1, y - 9}, {x + 3, y - 9}, 1.0f)),
                                   unite(line({x - 3, y + 9}, {x - 1, y + 9}, 1.0f),
                                         line({x + 1, y + 9}, {x + 3, y + 9}, 1.0f))));
    std::vector<Image> out;
    for (int f = 0; f < frames; ++f) {
        Image img = blankCursor();
        paintOutlined(img, beam, kBlack, kWhite, 1.0f, 1);
        // Frame f shows f letters, so the first has the bare beam. With the hot spot at 14, the
        // fourth letter spans 28.5 to 31; a sixth frame would put its fifth letter outside the 32
        // pixels.
        for (int letter = 0; letter < f; ++letter) {
            const float lx = x + 3.5f + float(letter) * 3.5f;
            // Odd letters start one pixel higher, which makes the row of blocks look like uneven
            // text.
            paint(img, rect(lx, y + 2 - float(letter % 2), lx + 2.5f, y + 6), {0, 0, 128}, 0.0f, 1);
        }
        out.push_back(std::move(img));
    }
    return out;
}

} // namespace

Image channelSign(bool highlighted)
{
    Image img = background16(highlighted);
    const Shape left = line({6.6f, 2.2f}, {5.4f, 13.8f}, 1.9f);
    const Shape right = line({11.6f, 2.2f}, {10.4f, 13.8f}, 1.9f);
    const Shape top = line({2.4f, 6}, {13.8f, 6}, 1.9f);
    const Shape bottom = line({2.2f, 10.4f}, {13.6f, 10.4f}, 1.9f);
    const Shape all = unite(unite(left, right), unite(top, bottom));
    if (!highlighted) {
        paintOutlined(img, all, {214, 214, 218}, {84, 80, 96}, 0.7f);
        return img;
    }
    // The dark edge is laid under the whole sign at once. Outlining bar by bar would draw dark
    // lines through the crossings. The upright bars are painted last and so pass over the level
    // ones.
    paint(img, all, {52, 28, 84}, 0.7f);
    paint(img, top, {206, 36, 52});
    paint(img, bottom, {128, 36, 168});
    paint(img, unite(left, right), {36, 64, 226});
    return img;
}

Image serverGlobe(bool highlighted)
{
    Image img = background16(highlighted);
    const Point c{8, 8};
    const Shape disc = circle(c, 6.4f);
    if (!highlighted) {
        paintOutlined(img, disc, {176, 176, 180}, {72, 72, 80}, 0.8f);
        const Shape grid =
            unite(unite(ring(circle(c, 6.4f), 0.0f), line({1.6f, 8}, {14.4f, 8}, 0.8f)),
                  unite(line({8, 1.6f}, {8, 14.4f}, 0.8f),
                        intersect(disc, ring(
                                            [c](float x, float y) {
                                                // Stretching x by 2.2 turns the circle into an
                                                // ellipse about 2.9 wide to each side and 6.4 high,
                                                // which reads as a curved meridian. The value is no
                                                // true distance sideways, so the line comes out
                                                // thinner there.
                                                return std::hypot((x - c.x) * 2.2f, y - c.y) - 6.4f;
                                            },
                                            0.8f))));
        paint(img, intersect(disc, grid), {104, 104, 112});
        paint(img,
              intersect(disc, unite(line({2.6f, 5}, {13.4f, 5}, 0.7f),
                                    line({2.6f, 11}, {13.4f, 11}, 0.7f))),
              {124, 124, 132});
        return img;
    }
    paintOutlined(img, disc, {40, 96, 214}, {20, 30, 90}, 0.8f);
    const Shape land =
        unite(unite(circle({5.6f, 6.2f}, 2.6f), circle({7.4f, 4.6f}, 1.8f)),
              unite(circle({10.6f, 10.6f}, 2.4f),
                    unite(circle({4.6f, 11.2f}, 1.3f), circle({12.0f, 5.2f}, 1.1f))));
    // The patches of land reach past the globe in places; the intersection trims them to the disc.
    paint(img, intersect(disc, land), {140, 92, 40});
    paint(img, intersect(disc, circle({5.2f, 4.8f}, 2.2f)), {255, 255, 255}, 0.0f, 4, 0.25f);
    return img;
}

Image textPage(bool highlighted)
{
    Image img = background16(highlighted);
    const Shape page =
        polygon({{3.5f, 1.5f}, {10.5f, 1.5f}, {13.5f, 4.5f}, {13.5f, 14.5f}, {3.5f, 14.5f}});
    const Rgb paper = highlighted ? Rgb{200, 150, 84} : Rgb{204, 204, 208};
    const Rgb ink = highlighted ? Rgb{110, 70, 30} : Rgb{96, 96, 104};
    paintOutlined(img, page, paper, {0, 0, 0}, 0.9f, 1);
    paint(img, polygon({{10.5f, 1.5f}, {10.5f, 4.5f}, {13.5f, 4.5f}}), kBlack, 0.0f, 4, 0.6f);
    for (int row = 0; row < 5; ++row) {
        // Rows are two pixels apart, and the fifth ends at 14.5, the page's lower edge, so there
        // is no room for a sixth.
        const float yy = 5.5f + float(row) * 2.0f;
        const float end = row == 4 ? 9.0f : 11.5f;
        // Only the third row of the highlighted page turns red; the plain page keeps one ink
        // throughout.
        const Rgb colour = highlighted && row == 2 ? Rgb{220, 30, 30} : ink;
        paint(img, rect(5.0f, yy, end, yy + 1.0f), colour, 0.0f, 1);
    }
    return img;
}

Image wall()
{
    constexpr int w = 262, h = 74;
    Image img(w, h);
    const Rgb skyTop{8, 12, 46}, skyLow{46, 30, 86}, cloudDark{58, 40, 92}, cloudLit{238, 138, 178},
        glow{255, 196, 214};
    for (int y = 0; y < h; ++y) {
        const float v = float(y) / float(h - 1);
        for (int x = 0; x < w; ++x) {
            // One noise cell covers 58 pixels across but 19 down, which stretches the clouds
            // sideways about three times.
            const float nx = float(x) / 58.0f, ny = float(y) / 19.0f;
            const float d = fractalNoise(nx, ny, 7);
            // The same field about three pixels higher up (0.16 * 19). It must use the same seed,
            // since the difference d - above stands for the cloud's vertical slope in the lighting
            // below.
            const float above = fractalNoise(nx, ny - 0.16f, 7);
            // The added term favours clouds a little above mid-height: it peaks at 0.05 where v is
            // 0.45 and falls to about zero at the top and bottom.
            const float density =
                smoothstep(0.46f, 0.68f, d + 0.10f * (0.5f - std::abs(v - 0.45f)));
            // Clouds catch the sunset from below: brighter where the cloud thins upwards.
            const float lit = std::clamp(0.15f + 0.8f * v + 3.5f * (d - above), 0.0f, 1.0f);
            // The exponent holds the dark upper colour longer: halfway down, the blend is about
            // 0.41 instead of 0.5.
            Rgb c = mix(skyTop, skyLow, std::pow(v, 1.3f));
            c = mix(c, mix(cloudDark, cloudLit, lit), density * 0.92f);
            c = mix(c, glow, smoothstep(0.62f, 0.8f, d) * lit * 0.35f);
            img.at(x, y) = {float(c.r), float(c.g), float(c.b), 1.0f};
        }
    }
    // A far lightning fork under the clouds.
    Random r(2024);
    Point p{201, 24};
    for (int i = 0; i < 9; ++i) {
        // Nine segments of 5 pixels go from y = 24 to 69, inside the height of 74, each shifted
        // sideways at random. Starting each at the previous end keeps the bolt unbroken.
        const Point q{p.x + float(r.signedUniform()) * 4.0f, p.y + 5.0f};
        // The wide, faint line is the halo and has to be painted before the thin bright core.
        paint(img, line(p, q, 3.5f), {190, 150, 255}, 0.0f, 4, 0.25f);
        paint(img, line(p, q, 1.1f), {246, 236, 255}, 0.0f, 4, 0.9f);
        if (i == 3)
            paint(img, line(q, {q.x + 7, q.y + 9}, 0.8f), {230, 220, 255}, 0.0f, 4, 0.6f);
        p = q;
    }
    return img;
}

Image lightningIcon()
{
    Image img(32, 32);
    const Shape bolt = polygon({{19.5f, 1.5f},
                                {7.5f, 17.5f},
                                {14.5f, 17.5f},
                                {9.5f, 30.5f},
                                {25.5f, 12.5f},
                                {17.5f, 12.5f},
                                {23.5f, 1.5f}});
    paintOutlined(img, bolt, kWhite, {0, 0, 255}, 1.2f, 1);
    return img;
}

// Each entry gives the hot spot and passes the same point to its frame builder, so the two must
// change together. The count after the frames is the number of steps: the list of rates and the
// playing order hold one number per step or are empty. Without a playing order the step count
// equals the frame count, and the indices in an order must stay below it.
std::vector<CursorDesign> cursorDesigns()
{
    const std::string artist = "Zidud theme";
    std::vector<CursorDesign> d;
    d.push_back(
        {"NOR", 8, 0, 0, sweepingArrow(13), 13, 10, std::vector<std::uint32_t>(13, 3), {}, {}, {}});
    d.push_back(
        {"DI1", 4, 7, 7, resizeArrow(kPi / 4, 7, 7, 7), 4, 10, {5, 5, 5, 5}, {0, 1, 2, 1}, {}, {}});
    d.push_back({"DI2",
                 4,
                 7,
                 7,
                 resizeArrow(-kPi / 4, 7, 7, 7),
                 4,
                 10,
                 {5, 5, 5, 5},
                 {0, 1, 2, 1},
                 {},
                 {}});
    d.push_back({"HLP",
                 4,
                 4,
                 5,
                 helpSelect(4, 5),
                 9,
                 10,
                 {20, 5, 5, 3, 3, 4, 4, 4, 1},
                 {0, 1, 2, 3, 4, 5, 6, 7, 3},
                 "Zidud help selector",
                 artist});
    // Seven pictures fill twelve steps by going there and back, 0 to 6 and down to 1. Neither end
    // is listed twice, so the finger does not pause there.
    d.push_back({"HND",
                 1,
                 9,
                 6,
                 tappingHand(7, 9, 6),
                 12,
                 4,
                 {},
                 {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1},
                 "Zidud link select, a hand tapping its finger.",
                 artist});
    d.push_back(
        {"HOR", 4, 9, 4, resizeArrow(0, 6, 9, 4), 4, 10, {5, 5, 5, 5}, {0, 0, 1, 2}, {}, {}});
    d.push_back({"MOV",
                 4,
                 12,
                 12,
                 moveArrows(12, 12),
                 8,
                 10,
                 std::vector<std::uint32_t>(8, 3),
                 {0, 1, 2, 1, 0, 3, 4, 3},
                 {},
                 {}});
    d.push_back({"NO",
                 8,
                 0,
                 0,
                 noEntry(8),
                 9,
                 10,
                 std::vector<std::uint32_t>(9, 4),
                 {0, 1, 2, 3, 4, 5, 6, 7, 0},
                 "Zidud unavailable, no-entry sign spins.",
                 artist});
    d.push_back({"PRE",
                 8,
                 16,
                 15,
                 precision(20, 16, 15),
                 20,
                 10,
                 std::vector<std::uint32_t>(20, 3),
                 {},
                 "Zidud precision pointer",
                 artist});
    // The last step has twice the rate number of the others, which holds the full row of letters
    // before it vanishes.
    d.push_back({"TXT", 4, 14, 14, textBeam(5, 14, 14), 5, 10, {10, 10, 10, 10, 20}, {}, {}, {}});
    d.push_back(
        {"VER", 4, 4, 9, resizeArrow(kPi / 2, 6, 4, 9), 4, 10, {5, 5, 5, 5}, {0, 1, 2, 1}, {}, {}});
    return d;
}

std::vector<std::uint8_t> environmentLoop()
{
    constexpr int n = kLoopSamples;
    constexpr double twoPi = 2 * std::numbers::pi;
    Random rng(11025);

    // Everything below is periodic in n: white noise read round the loop, gusts
    // whose slow waves fit whole into it, rain drops that wrap at the end. The
    // filters run three rounds and only the last is kept, so their state at the
    // end of the loop matches the state they start it with: no click at the seam.
    std::vector<double> noise(n), drops(n, 0.0);
    for (double& v : noise)
        v = rng.signedUniform();
    for (int i = 0; i < 1400; ++i) {
        const int at = int(rng.uniform() * n);
        // Multiplying two random numbers favours small values, so most drops are weak: strength
        // runs from 0.25 to 1 but averages about 0.44.
        const double strength = 0.25 + 0.75 * rng.uniform() * rng.uniform();
        const double decay = 0.80 + 0.12 * rng.uniform();
        double env = strength;
        // Ninety samples are enough for a drop to fade: even the slowest decay, 0.92, leaves less
        // than a thousandth of the starting strength, so cutting it off makes no audible step.
        for (int k = 0; k < 90; ++k, env *= decay)
            drops[std::size_t((at + k) % n)] += env * rng.signedUniform();
    }

    std::vector<double> out(n);
    // Filter state lives outside the rounds so that it carries over from one to the next;
    // resetting it per round would bring back the click at the seam.
    double lowA = 0, lowB = 0, band = 0, bandLow = 0, hiss = 0, dropLow = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < n; ++i) {
            const double phase = twoPi * double(i) / double(n);
            // Whole multiples of the phase bring every wave back to its start at the end of the
            // loop. The amplitudes add up to 0.41, so the gust stays between 0.14 and 0.96 and
            // does not turn negative.
            const double gust = 0.55 + 0.22 * std::sin(3 * phase + 0.7) +
                                0.13 * std::sin(7 * phase + 2.1) + 0.06 * std::sin(17 * phase);
            const double x = noise[std::size_t(i)];
            // Wind: low rumble plus a whistle whose pitch follows the gusts.
            lowA += 0.035 * (x - lowA);
            lowB += 0.035 * (lowA - lowB);
            const double centre = 0.045 + 0.03 * gust;
            const double q = 0.06;
            // A resonant filter in three steps that depend on their order: high uses the previous
            // band and bandLow, then each is updated from the newest value before it. q is the
            // damping; a smaller one makes the whistle sharper.
            const double high = x - bandLow - q * band;
            band += centre * high;
            bandLow += centre * band;
            const double wind = gust * (2.6 * lowB + 0.11 * band);
            // Rain: a soft hiss and the patter of drops.
            hiss += 0.5 * (x - hiss);
            dropLow += 0.3 * (drops[std::size_t(i)] - dropLow);
            // Subtracting the smoothed signal from the signal itself leaves the high part, so the
            // rain sits above the wind's rumble.
            const double rain = 0.05 * (x - hiss) + 0.55 * (drops[std::size_t(i)] - dropLow);
            out[std::size_t(i)] = wind + rain;
        }
    }
    // Scaling by the loudest sample puts the result within 100 of 128, the silent level of
    // unsigned 8-bit sound, so it spans at most 28 to 228.
    double peak = 0;
    for (double v : out)
        peak = std::max(peak, std::abs(v));
    std::vector<std::uint8_t> samples(n);
    for (int i = 0; i < n; ++i)
        samples[std::size_t(i)] = std::uint8_t(
            std::clamp(128 + std::lround(out[std::size_t(i)] / peak * 100.0), 0L, 255L));
    // Start the loop at a quiet, smooth spot near the silence level, so it also
    // starts cleanly the first time it plays.
    std::size_t start = 0;
    long best = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Adding the size before subtracting one avoids unsigned wrap-around at i = 0, where the
        // previous sample is the last of the loop.
        const long previous = samples[(i + samples.size() - 1) % samples.size()];
        // A jump from the previous sample counts four times as much as distance from silence: 131
        // after 130 scores 3 + 4 = 7 and beats 128 after 126, which scores 8. On equal scores the
        // earliest position wins.
        const long score =
            std::abs(long(samples[i]) - 128) + 4 * std::abs(long(samples[i]) - previous);
        if (score < best) {
            best = score;
            start = i;
        }
    }
    // Rotating keeps the loop's cyclic order, so the old seam becomes an ordinary inner step and
    // the new one is the small jump just chosen.
    std::rotate(samples.begin(), samples.begin() + std::ptrdiff_t(start), samples.end());
    return samples;
}

} // namespace quvix::theme
