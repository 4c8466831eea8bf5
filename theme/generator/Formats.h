// Writers for the file formats the theme's resources use: packed bitmaps, icon and
// cursor images with their masks, animated cursors, PCM sound, and PNG pictures (the
// preview, and the programs' menu icons).
#pragma once

#include "Canvas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quvix::theme {

using Bytes = std::vector<std::uint8_t>;

// Little-endian appends.
class ByteWriter
{
public:
    void u8(unsigned v) { bytes_.push_back(std::uint8_t(v)); }
    void u16(unsigned v)
    {
        u8(v & 0xff);
        u8(v >> 8);
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    void tag(const char (&fourcc)[5]) { bytes_.insert(bytes_.end(), fourcc, fourcc + 4); }
    void append(const Bytes& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    // A RIFF chunk: tag, size, data, and a pad byte when the size is odd.
    void chunk(const char (&fourcc)[5], const Bytes& data);
    std::size_t size() const { return bytes_.size(); }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// The 16-colour palette every display has, in its usual order.
std::vector<Rgb> palette16();
// 16 standard colours, a 6 × 6 × 6 colour cube and 24 greys.
std::vector<Rgb> palette256();
// Black and white.
std::vector<Rgb> palette2();

// A packed device-independent bitmap, 24 bits per pixel, bottom-up, no colour table.
Bytes dib24(const Image& img);
// The same with the 14-byte file header in front, as a .bmp file.
Bytes bmpFile(const Bytes& dib);

// The palette of an icon or cursor image with that many bits per pixel.
std::vector<Rgb> paletteFor(int bitsPerPixel);
// The image as its icon or cursor form shows it: nearest palette colours, and
// pixels fully opaque or fully transparent.
Image quantize(const Image& img, int bitsPerPixel);

// An icon or cursor image: header (height doubled), palette, colour bits and the
// transparency mask. Pixels with coverage below one half are transparent.
Bytes maskedImage(const Image& img, int bitsPerPixel);

// A .ico file with one image.
Bytes icoFile(const Bytes& image, int width, int height, int bitsPerPixel);
// A .cur file with one image and its hot spot.
Bytes curFile(const Bytes& image, int width, int height, int bitsPerPixel, int hotX, int hotY);

struct AnimatedCursor
{
    std::vector<Bytes> frames; // .cur files
    int steps = 0;
    int displayRate = 10;                // sixtieths of a second
    std::vector<std::uint32_t> rates;    // one per step, or empty
    std::vector<std::uint32_t> sequence; // one per step, or empty
    std::string title, artist;           // the INFO list, when a title is given
};
Bytes aniFile(const AnimatedCursor& cursor);

// Mono 8-bit PCM sound.
Bytes wavFile(const std::vector<std::uint8_t>& samples, int sampleRate);

// An opaque PNG picture, and one that keeps each pixel's coverage as its alpha.
Bytes pngFile(const Image& img);
Bytes pngFileWithAlpha(const Image& img);

} // namespace quvix::theme
