/*
 * Builds each file in memory from the inside out and hands the bytes back to the caller, who
 * stores them. RIFF files nest finished chunks, so an inner writer is emptied with take() before
 * the outer one records its size. Icons and cursors pass through two stages: maskedImage makes the
 * picture data, then icoFile or curFile puts a directory in front, and aniFile collects finished
 * cursor files as frames. Palette lookup is shared, so quantize predicts exactly the colours
 * maskedImage stores. PNG output goes its own way because its numbers are big-endian.
 */
#include "Formats.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quvix::theme {

// The recorded size leaves out the pad byte, but an enclosing chunk counts it, being part of that
// chunk's data. Three bytes of data give a size of 3 and take 12 bytes in all.
void ByteWriter::chunk(const char (&fourcc)[5], const Bytes& data)
{
    tag(fourcc);
    u32(std::uint32_t(data.size()));
    append(data);
    if (data.size() % 2)
        u8(0);
}

// Black must stay at index 0, here and in the other palettes, because maskedImage leaves the
// colour bits of transparent pixels at zero.
std::vector<Rgb> palette16()
{
    return {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}

std::vector<Rgb> palette256()
{
    std::vector<Rgb> p = palette16();
    // Steps of 51 run from 0 to 255, so the cube adds 216 entries; with the 16 before and the 24
    // greys after, the total is exactly the 256 that 8 bits can index.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)});
    // The greys run from 8 to 238 in steps of 10; black and white are already in the palette.
    for (int i = 0; i < 24; ++i) {
        const auto v = std::uint8_t(8 + i * 10);
        p.push_back({v, v, v});
    }
    return p;
}

std::vector<Rgb> palette2()
{
    return {{0, 0, 0}, {255, 255, 255}};
}

namespace {

// A positive height means the rows are stored bottom-up, which is the order both callers write.
// Because the palette count is left at zero, a reader expects the full 2, 16 or 256 entries for 1,
// 4 or 8 bits.
void infoHeader(ByteWriter& w, int width, int height, int bitsPerPixel, std::uint32_t imageSize)
{
    w.u32(40);
    w.i32(width);
    w.i32(height);
    w.u16(1); // planes
    w.u16(unsigned(bitsPerPixel));
    w.u32(0); // uncompressed
    w.u32(imageSize);
    w.i32(0);
    w.i32(0);
    w.u32(0); // all palette entries used
    w.u32(0);
}

// Rows are padded to whole 32-bit words. A 262-pixel row at 24 bits needs 786 bytes and takes 788.
int rowBytes(int width, int bitsPerPixel)
{
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

std::size_t nearest(const std::vector<Rgb>& palette, Rgb c)
{
    std::size_t best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long dr = long(c.r) - palette[i].r, dg = long(c.g) - palette[i].g,
                   db = long(c.b) - palette[i].b;
        // Squared differences weighted towards green, then red, then blue. The largest possible
        // sum is 9 × 255², or 585225, which fits a long.
        const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        // The strict comparison keeps the first of equal entries, so black in the 256-colour
        // palette gives index 0 and not its duplicate in the cube.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace

// Coverage is ignored: a pixel's colour is stored as it stands, so pictures passed here should be
// opaque.
Bytes dib24(const Image& img)
{
    const int stride = rowBytes(img.width(), 24);
    ByteWriter w;
    infoHeader(w, img.width(), img.height(), 24, std::uint32_t(stride * img.height()));
    for (int y = img.height() - 1; y >= 0; --y) {
        for (int x = 0; x < img.width(); ++x) {
            const Rgb c = img.rgb(x, y);
            w.u8(c.b);
            w.u8(c.g);
            w.u8(c.r);
        }
        for (int pad = img.width() * 3; pad < stride; ++pad)
            w.u8(0);
    }
    return w.take();
}

// Expects the output of dib24. The fixed pixel offset of 54 would be wrong for a bitmap that
// carries a colour table.
Bytes bmpFile(const Bytes& dib)
{
    ByteWriter w;
    w.u8('B');
    w.u8('M');
    w.u32(std::uint32_t(14 + dib.size()));
    w.u32(0);
    w.u32(14 + 40); // pixels follow the header: no colour table
    w.append(dib);
    return w.take();
}

// Any other depth throws, which also stops quantize and maskedImage before they produce anything.
std::vector<Rgb> paletteFor(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1:
        return palette2();
    case 4:
        return palette16();
    case 8:
        return palette256();
    default:
        throw std::invalid_argument("unsupported bits per pixel");
    }
}

Image quantize(const Image& img, int bitsPerPixel)
{
    const std::vector<Rgb> palette = paletteFor(bitsPerPixel);
    Image out(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y).a >= 0.5f) {
                const Rgb c = palette[nearest(palette, img.rgb(x, y))];
                out.at(x, y) = {float(c.r), float(c.g), float(c.b), 1.0f};
            }
    return out;
}

Bytes maskedImage(const Image& img, int bitsPerPixel)
{
    const std::vector<Rgb> palette = paletteFor(bitsPerPixel);
    const int colourStride = rowBytes(img.width(), bitsPerPixel);
    const int maskStride = rowBytes(img.width(), 1);
    ByteWriter w;
    // The doubled height covers the colour rows and the mask rows stacked together, so a 32 × 32
    // image is declared as 32 × 64. With 4 bits per pixel it comes to 40 + 64 + 512 + 128 = 744
    // bytes.
    infoHeader(w, img.width(), img.height() * 2, bitsPerPixel,
               std::uint32_t((colourStride + maskStride) * img.height()));
    for (const Rgb& c : palette) {
        w.u8(c.b);
        w.u8(c.g);
        w.u8(c.r);
        w.u8(0);
    }
    Bytes colour(std::size_t(colourStride * img.height()));
    Bytes mask(std::size_t(maskStride * img.height()));
    for (int y = 0; y < img.height(); ++y) {
        // Both bit arrays are stored bottom-up, so the top picture row lands in the last stored
        // row.
        const int row = img.height() - 1 - y;
        for (int x = 0; x < img.width(); ++x) {
            // Transparent pixels: mask bit set, colour index 0, so the screen shows through.
            if (img.at(x, y).a < 0.5f) {
                mask[std::size_t(row * maskStride + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
                continue;
            }
            const auto index = unsigned(nearest(palette, img.rgb(x, y)));
            const int bit = x * bitsPerPixel;
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 4 starts at
            // bit 16 and goes into byte 2 shifted by 4, and x = 5 fills the low half of the same
            // byte. Both arrays start zeroed, so OR is enough.
            const int shift = 8 - bitsPerPixel - bit % 8;
            colour[std::size_t(row * colourStride + bit / 8)] |= std::uint8_t(index << shift);
        }
    }
    w.append(colour);
    w.append(mask);
    return w.take();
}

namespace {

// Icons and cursors differ only in the type and the last two 16-bit fields: planes and bit depth
// for an icon, the hot spot for a cursor.
Bytes iconDirectory(int type, const Bytes& image, int width, int height, int bitsPerPixel,
                    unsigned field1, unsigned field2)
{
    ByteWriter w;
    w.u16(0);
    w.u16(unsigned(type));
    w.u16(1);
    w.u8(unsigned(width));
    w.u8(unsigned(height));
    // The colour count has one byte, so 256 colours cannot be expressed and are written as 0; 4
    // bits give 16.
    w.u8(bitsPerPixel < 8 ? 1u << bitsPerPixel : 0u);
    w.u8(0);
    w.u16(field1);
    w.u16(field2);
    w.u32(std::uint32_t(image.size()));
    // The image starts right after the 6-byte header and the single 16-byte entry.
    w.u32(6 + 16);
    w.append(image);
    return w.take();
}

} // namespace

Bytes icoFile(const Bytes& image, int width, int height, int bitsPerPixel)
{
    return iconDirectory(1, image, width, height, bitsPerPixel, 1, unsigned(bitsPerPixel));
}

Bytes curFile(const Bytes& image, int width, int height, int bitsPerPixel, int hotX, int hotY)
{
    return iconDirectory(2, image, width, height, bitsPerPixel, unsigned(hotX), unsigned(hotY));
}

Bytes aniFile(const AnimatedCursor& cursor)
{
    const bool hasSequence = !cursor.sequence.empty();
    ByteWriter body;
    body.tag("ACON");
    if (!cursor.title.empty()) {
        auto text = [](const std::string& s) {
            // The terminating zero is part of the text, so it counts in the chunk size.
            Bytes b(s.begin(), s.end());
            b.push_back(0);
            return b;
        };
        ByteWriter info;
        info.tag("INFO");
        info.chunk("INAM", text(cursor.title));
        info.chunk("IART", text(cursor.artist));
        body.chunk("LIST", info.take());
    }
    ByteWriter header;
    header.u32(36);
    header.u32(std::uint32_t(cursor.frames.size()));
    header.u32(std::uint32_t(cursor.steps));
    header.u32(0); // width, height, bit count and planes live in each frame
    header.u32(0);
    header.u32(0);
    header.u32(0);
    header.u32(std::uint32_t(cursor.displayRate));
    // Bit 0 marks the frames as cursor or icon files, bit 1 announces the "seq " chunk. The flag
    // and the chunk both depend on hasSequence and must stay in step.
    header.u32(hasSequence ? 3u : 1u); // frames are cursor images; sequence present
    body.chunk("anih", header.take());
    auto table = [](const std::vector<std::uint32_t>& values) {
        ByteWriter t;
        for (std::uint32_t v : values)
            t.u32(v);
        return t.take();
    };
    if (!cursor.rates.empty())
        body.chunk("rate", table(cursor.rates));
    if (hasSequence)
        body.chunk("seq ", table(cursor.sequence));
    ByteWriter frames;
    frames.tag("fram");
    for (const Bytes& f : cursor.frames)
        frames.chunk("icon", f);
    body.chunk("LIST", frames.take());

    ByteWriter file;
    file.chunk("RIFF", body.take());
    return file.take();
}

// One channel of one byte makes the byte rate equal to the sample rate. Headers add 44 bytes, plus
// a pad byte when the sample count is odd.
Bytes wavFile(const std::vector<std::uint8_t>& samples, int sampleRate)
{
    ByteWriter fmt;
    fmt.u16(1); // PCM
    fmt.u16(1); // mono
    fmt.u32(std::uint32_t(sampleRate));
    fmt.u32(std::uint32_t(sampleRate)); // bytes per second
    fmt.u16(1);                         // block alignment
    fmt.u16(8);                         // bits per sample
    ByteWriter body;
    body.tag("WAVE");
    body.chunk("fmt ", fmt.take());
    body.chunk("data", samples);
    ByteWriter file;
    file.chunk("RIFF", body.take());
    return file.take();
}

namespace {

// The length counts the data alone, while the checksum covers the type and the data, hence the
// joined copy.
void pngChunk(ByteWriter& w, const char (&type)[5], const Bytes& data)
{
    auto be32 = [&w](std::uint32_t v) {
        w.u8(v >> 24);
        w.u8((v >> 16) & 0xff);
        w.u8((v >> 8) & 0xff);
        w.u8(v & 0xff);
    };
    be32(std::uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    w.append(typed);
    be32(std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// A PNG of 8-bit channels: RGB, or RGBA with the coverage as straight alpha.
Bytes pngImage(const Image& img, bool withAlpha)
{
    const std::size_t channels = withAlpha ? 4 : 3;
    Bytes raw;
    raw.reserve(std::size_t(img.height()) * (std::size_t(img.width()) * channels + 1));
    for (int y = 0; y < img.height(); ++y) {
        // Each row starts with its filter type, which the reserve above counts as the extra byte
        // per row.
        raw.push_back(0); // no filter
        for (int x = 0; x < img.width(); ++x) {
            const Rgb c = img.rgb(x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b});
            if (withAlpha)
                raw.push_back(
                    std::uint8_t(std::clamp(std::lround(img.at(x, y).a * 255.0f), 0L, 255L)));
        }
    }
    // compressBound gives the worst case for the buffer; compress2 then overwrites packedSize with
    // the real length, and the resize drops the unused tail.
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        throw std::runtime_error("compressing a PNG picture failed");
    packed.resize(packedSize);

    ByteWriter header;
    for (std::uint32_t v : {std::uint32_t(img.width()), std::uint32_t(img.height())}) {
        header.u8(v >> 24);
        header.u8((v >> 16) & 0xff);
        header.u8((v >> 8) & 0xff);
        header.u8(v & 0xff);
    }
    header.u8(8);                 // bits per channel
    header.u8(withAlpha ? 6 : 2); // RGBA or RGB
    // Compression method, filter method and no interlacing.
    header.u8(0);
    header.u8(0);
    header.u8(0);

    ByteWriter w;
    w.append({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    pngChunk(w, "IHDR", header.take());
    pngChunk(w, "IDAT", packed);
    pngChunk(w, "IEND", {});
    return w.take();
}

} // namespace

Bytes pngFile(const Image& img)
{
    return pngImage(img, false);
}

Bytes pngFileWithAlpha(const Image& img)
{
    return pngImage(img, true);
}

} // namespace quvix::theme
