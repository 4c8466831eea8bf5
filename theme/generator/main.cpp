// Writes the theme's asset files, ready for the resource compiler, and a preview
// picture of them all.
//
//   ThemeAssets OUTPUT_FOLDER [PREVIEW.png]

#include "Artwork.h"
#include "Formats.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace {

using namespace quvix::theme;
namespace fs = std::filesystem;

// The sizes the resources must have inside the library, in bytes.
const std::map<std::string, std::size_t> kResourceSizes = {
    {"ENVIRONMENTLOOP", 122596},
    {"CHN0", 808},
    {"CHN1", 808},
    {"SRV0", 808},
    {"SRV1", 808},
    {"TXT0", 808},
    {"TXT1", 808},
    {"WALL", 58352},
    {"ICON", 744},
    {"NOR", 29326},
    {"PRE", 45140},
    {"NO", 18204},
    {"HLP", 6408},
    {"MOV", 4018},
    {"TXT", 3966},
    {"HND", 2548},
    {"DI1", 2438},
    {"DI2", 2438},
    {"HOR", 2438},
    {"VER", 2438},
};

// An unlisted name makes at() throw too, so a new asset needs its entry in the table before it can
// be written.
void checkSize(const std::string& name, std::size_t size)
{
    if (kResourceSizes.at(name) != size)
        throw std::runtime_error(name + " came out at " + std::to_string(size) +
                                 " bytes instead of " + std::to_string(kResourceSizes.at(name)));
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A stream that failed to open stays failed through the write, so this one test reports that
    // case as well.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Copies the picture into the preview, each pixel as a scale × scale block; transparent
// pixels show a chequer.
void place(Image& canvas, const Image& img, int left, int top, int scale)
{
    // at() does no bounds checking, so the canvas must have room for the whole scaled picture at
    // this position.
    for (int y = 0; y < img.height() * scale; ++y) {
        for (int x = 0; x < img.width() * scale; ++x) {
            const Pixel& p = img.at(x / scale, y / scale);
            // The chequer squares are 4 preview pixels wide whatever the scale, and start at the
            // picture's own corner.
            const bool light = ((x / 4) + (y / 4)) % 2 == 0;
            const float under = light ? 236.0f : 204.0f;
            Pixel& q = canvas.at(left + x, top + y);
            // Colour is not premultiplied, so it is weighted by coverage here. White at coverage
            // 0.5 over 204 gives 229.5.
            q = {p.r * p.a + under * (1 - p.a), p.g * p.a + under * (1 - p.a),
                 p.b * p.a + under * (1 - p.a), 1.0f};
        }
    }
}

Image preview(const std::vector<Image>& pictures, const Image& wallImage, const Image& icon,
              const std::vector<CursorDesign>& cursors)
{
    // A cell holds a 32-pixel frame at double size, 64 pixels, and leaves a gap of 6.
    constexpr int margin = 12, cell = 70, perRow = 13;
    int cursorRows = 0;
    for (const CursorDesign& c : cursors)
        cursorRows += int((c.frames.size() + perRow - 1) / perRow);
    // Thirteen cells and two margins make 934 pixels. In the height, 96 is the icon at triple size
    // and 148 is the wall at double size; changing a scale below means changing these too.
    const int width = 2 * margin + perRow * cell;
    const int height = margin + 96 + margin + 148 + margin + cursorRows * cell + margin;
    Image canvas(width, height);
    canvas.fill({44, 38, 62});
    int x = margin;
    for (const Image& p : pictures) {
        // The small pictures are 48 pixels high at this scale, so 24 centres them in the 96-pixel
        // band, and the step of 58 leaves 10 between them.
        place(canvas, p, x, margin + 24, 3);
        x += 58;
    }
    place(canvas, icon, x + 12, margin, 3);
    int y = margin + 96 + margin;
    place(canvas, wallImage, margin, y, 2);
    y += 148 + margin;
    for (const CursorDesign& c : cursors) {
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            // The test on f keeps the first frame on the current row. A cursor with 14 frames
            // moves down once here and once after the loop, matching the two rows counted for it
            // above.
            if (f && f % perRow == 0)
                y += cell;
            place(canvas, quantize(c.frames[f], c.bitsPerPixel), margin + int(f % perRow) * cell, y,
                  2);
        }
        y += cell;
    }
    return canvas;
}

// Each asset is measured before it is written, and a wrong size throws. Files written earlier in
// the run stay in the folder.
int run(const fs::path& out, const fs::path& previewPath)
{
    fs::create_directories(out);

    const Bytes sound = wavFile(environmentLoop(), kSampleRate);
    checkSize("ENVIRONMENTLOOP", sound.size());
    writeFile(out / "environmentloop.wav", sound);

    // WALL must stay last: the preview takes the final entry as the wall and the ones before it as
    // small pictures.
    const std::vector<std::pair<std::string, Image>> pictures = {
        {"CHN0", channelSign(false)},
        {"CHN1", channelSign(true)},
        {"SRV0", serverGlobe(false)},
        {"SRV1", serverGlobe(true)},
        {"TXT0", textPage(false)},
        {"TXT1", textPage(true)},
        {"WALL", wall()},
    };
    for (const auto& [name, img] : pictures) {
        const Bytes dib = dib24(img);
        // The size is that of the bare bitmap, without the file header: a 16 × 16 picture has 808
        // bytes here and 822 in its .bmp file.
        checkSize(name, dib.size());
        writeFile(out / (lower(name) + ".bmp"), bmpFile(dib));
    }

    const Image icon = lightningIcon();
    const Bytes iconImage = maskedImage(icon, 4);
    // Here too the measured part is the image alone; the .ico file is 22 bytes longer because of
    // its directory.
    checkSize("ICON", iconImage.size());
    writeFile(out / "main.ico", icoFile(iconImage, 32, 32, 4));

    const std::vector<CursorDesign> cursors = cursorDesigns();
    for (const CursorDesign& c : cursors) {
        AnimatedCursor ani;
        // Each frame becomes a complete cursor file, and all frames of a design share one hot
        // spot. The fixed 32 × 32 must agree with the size of the frames drawn.
        for (const Image& frame : c.frames)
            ani.frames.push_back(curFile(maskedImage(frame, c.bitsPerPixel), 32, 32, c.bitsPerPixel,
                                         c.hotX, c.hotY));
        ani.steps = c.steps;
        ani.displayRate = c.displayRate;
        ani.rates = c.rates;
        ani.sequence = c.sequence;
        ani.title = c.title;
        ani.artist = c.artist;
        const Bytes file = aniFile(ani);
        // Unlike the bitmaps and the icon, the animated cursor is measured as the whole file.
        checkSize(c.name, file.size());
        writeFile(out / (lower(c.name) + ".ani"), file);
    }

    if (!previewPath.empty()) {
        std::vector<Image> small;
        for (std::size_t i = 0; i + 1 < pictures.size(); ++i)
            small.push_back(pictures[i].second);
        writeFile(previewPath,
                  pngFile(preview(small, pictures.back().second, quantize(icon, 4), cursors)));
    }
    return 0;
}

} // namespace

// Exit codes: 2 for a wrong argument count, 1 when an exception stops the work, 0 on success.
int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [PREVIEW.png]\n", argv[0]);
        return 2;
    }
    try {
        return run(argv[1], argc == 3 ? fs::path(argv[2]) : fs::path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
