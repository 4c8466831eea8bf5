// Reads both built Theme.dll files the way a loader sees them and checks every
// resource, the export and the imports, parsing each resource from its own bytes.

#include <LIEF/PE.hpp>
#include <LIEF/logging.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- reading little-endian structures -------------------------------------------

class Reader
{
public:
    // Keeps a reference to b, so the bytes must outlive the reader. The end is clamped to the size
    // of b, which makes the default SIZE_MAX mean "to the last byte"; from is taken as given and
    // must not lie beyond that end.
    explicit Reader(const Bytes& b, std::size_t from = 0, std::size_t to = SIZE_MAX)
        : bytes_(b), pos_(from), end_(std::min(to, b.size()))
    {
    }

    bool atEnd() const { return pos_ >= end_; }
    std::size_t pos() const { return pos_; }
    // The subtraction is unsigned and relies on pos_ never passing end_, which u8() and skip()
    // keep by checking before they move.
    std::size_t left() const { return end_ - pos_; }

    // Every multi-byte read goes through here, so this one bounds check covers them all. A
    // truncated resource ends in an exception, which gtest reports as a failure of the running
    // test.
    std::uint8_t u8()
    {
        if (pos_ >= end_)
            throw std::out_of_range("read past the end");
        return bytes_[pos_++];
    }
    std::uint16_t u16()
    {
        // The low byte is read in a statement of its own because C++ does not fix which operand of
        // | is evaluated first. The bytes 11 2B give 0x2B11, which is 11025.
        const unsigned lo = u8();
        return std::uint16_t(lo | unsigned(u8()) << 8);
    }
    std::uint32_t u32()
    {
        const std::uint32_t lo = u16();
        return lo | std::uint32_t(u16()) << 16;
    }
    std::int32_t i32() { return std::int32_t(u32()); }
    std::string tag()
    {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += char(u8());
        return s;
    }
    void skip(std::size_t n)
    {
        // Compares with what is left instead of adding to pos_ first, so a huge n cannot wrap
        // round. Skipping exactly to the end is allowed.
        if (n > left())
            throw std::out_of_range("skip past the end");
        pos_ += n;
    }
    // A zero-terminated UTF-16 string of ASCII characters.
    std::string wideString()
    {
        // The terminating zero is consumed too, so the reader stands on whatever follows the
        // string. A string without a terminator runs into the exception in u8().
        std::string s;
        for (std::uint16_t c = u16(); c; c = u16())
            s += char(c);
        return s;
    }

private:
    const Bytes& bytes_;
    std::size_t pos_, end_;
};

struct Chunk
{
    std::string id;
    std::string form; // for RIFF and LIST
    // The payload only: offset lies just after the 8-byte chunk header, and size leaves out that
    // header and any pad byte. In a RIFF or LIST chunk the payload begins with the four-byte form,
    // so its children start at offset + 4.
    std::size_t offset = 0, size = 0;
};

// The chunks between from and to, with the form of each RIFF or LIST chunk.
std::vector<Chunk> chunks(const Bytes& b, std::size_t from, std::size_t to)
{
    // Lists one level only. To descend, a caller calls again with the range from offset + 4 to
    // offset + size of a RIFF or LIST chunk.
    std::vector<Chunk> out;
    Reader r(b, from, to);
    while (!r.atEnd()) {
        Chunk c;
        c.id = r.tag();
        c.size = r.u32();
        c.offset = r.pos();
        if (c.size > r.left())
            throw std::out_of_range("chunk " + c.id + " runs past its parent");
        if (c.id == "RIFF" || c.id == "LIST") {
            // A second reader fetches the form, so r stays at the start of the payload and the
            // skip below can count from there.
            Reader f(b, c.offset, c.offset + c.size);
            c.form = f.tag();
        }
        // RIFF chunks start at even positions, so an odd-sized one is followed by a pad byte. If
        // the parent ends right there, the pad may be absent: size 5 skips 6 bytes when 6 are left
        // and 5 when only 5 are.
        r.skip(c.size + (c.size % 2 && r.left() > c.size ? 1 : 0));
        out.push_back(c);
    }
    return out;
}

// Flattens a chunk list into one comparable string such as "LIST:INFO,anih,LIST:fram", so a single
// comparison checks presence, order and number. Identifiers keep their padding blank, as in "fmt
// ".
std::string ids(const std::vector<Chunk>& cs)
{
    std::string s;
    for (const Chunk& c : cs)
        s += (s.empty() ? "" : ",") + c.id + (c.form.empty() ? "" : ":" + c.form);
    return s;
}

struct InfoHeader
{
    std::uint32_t size;
    std::int32_t width, height;
    std::uint16_t planes, bitCount;
    std::uint32_t compression, imageSize, coloursUsed;
};

// Reads the 40-byte bitmap header field by field and leaves the reader just behind it, where the
// palette or the pixels begin. The size field is returned unchecked; callers compare it with 40.
InfoHeader infoHeader(Reader& r)
{
    InfoHeader h{};
    h.size = r.u32();
    h.width = r.i32();
    h.height = r.i32();
    h.planes = r.u16();
    h.bitCount = r.u16();
    h.compression = r.u32();
    h.imageSize = r.u32();
    // The horizontal and vertical resolution, which no test looks at.
    r.skip(8);
    h.coloursUsed = r.u32();
    // The count of important colours; passing over it completes the 40 bytes.
    r.skip(4);
    return h;
}

// Holds red first, while bitmap bytes and palette entries come blue first, so code building one
// from raw bytes has to swap the order.
struct Rgb
{
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// ---- the resource tree, flattened ----------------------------------------------

struct Resource
{
    std::string type; // a type's name, or "#" and its number
    std::string name;
    std::uint32_t language = 0;
    // Stays empty when the tree's leaf is not a data node; such a resource then shows up with size
    // 0 in the resource set test.
    Bytes data;
};

// Resources are identified by a name or by a number. The "#" spelling puts both in one string, so
// bitmaps, type 2, become "#2". Names are narrowed character by character, which suits ASCII only.
std::string nodeName(const LIEF::PE::ResourceNode& n)
{
    if (!n.has_name())
        return "#" + std::to_string(n.id());
    std::string s;
    for (char16_t c : n.name())
        s += char(c);
    return s;
}

// A PE resource tree has three levels: type, then name, then language. Each language leaf gives
// one entry, in tree order, and the byte-for-byte comparison of the two libraries pairs entries by
// that order.
std::vector<Resource> flatten(const LIEF::PE::ResourceNode& root)
{
    std::vector<Resource> out;
    for (const LIEF::PE::ResourceNode& type : root.childs())
        for (const LIEF::PE::ResourceNode& name : type.childs())
            for (const LIEF::PE::ResourceNode& lang : name.childs()) {
                Resource r{nodeName(type), nodeName(name), lang.id(), {}};
                if (const auto* data = dynamic_cast<const LIEF::PE::ResourceData*>(&lang))
                    r.data = data->content();
                out.push_back(std::move(r));
            }
    return out;
}

constexpr std::uint32_t kEnglishUS = 1033;

// The test parameter: one built library and the machine its header must state. The path also
// serves as the key of the cache in parsed().
struct Dll
{
    const char* label;
    const char* path;
    LIEF::PE::MACHINE_TYPES machine;
};

// gtest prints parameters with this; otherwise a failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Dll& d)
{
    return os << d.label;
}

// Parsing takes a moment; each library is read once.
struct Parsed
{
    // Null when the file could not be parsed, which SetUp() turns into a failure.
    std::unique_ptr<LIEF::PE::Binary> binary;
    std::vector<Resource> resources;
};

// The cache lasts for the whole program, and inserting into a std::map does not move existing
// elements, so references handed out stay valid while the other library is added. A failed parse
// is stored as well and is not tried again. There is no lock: calls must come from one thread.
const Parsed& parsed(const Dll& dll)
{
    static std::map<std::string, Parsed> cache;
    auto it = cache.find(dll.path);
    if (it == cache.end()) {
        LIEF::Logger::disable();
        Parsed p;
        p.binary = LIEF::PE::Parser::parse(dll.path);
        if (p.binary && p.binary->has_resources())
            p.resources = flatten(p.binary->resources());
        it = cache.emplace(dll.path, std::move(p)).first;
    }
    return it->second;
}

class ThemeDll : public ::testing::TestWithParam<Dll>
{
protected:
    // A fatal failure in SetUp() makes gtest skip the test body, which is why binary() can
    // dereference the pointer without a check of its own.
    void SetUp() override
    {
        ASSERT_NE(parsed(GetParam()).binary, nullptr) << "cannot read " << GetParam().path;
    }
    const LIEF::PE::Binary& binary() const { return *parsed(GetParam()).binary; }
    const std::vector<Resource>& resources() const { return parsed(GetParam()).resources; }

    // Returns a reference into the cache, so tests may hold on to the bytes. A missing resource
    // throws instead of returning something empty; gtest reports that as a failure of the one test
    // that asked for it.
    const Resource& resource(const std::string& type, const std::string& name) const
    {
        for (const Resource& r : resources())
            if (r.type == type && r.name == name)
                return r;
        throw std::runtime_error("no resource " + type + "/" + name);
    }
};

// ---- the resource set -------------------------------------------------------------

TEST_P(ThemeDll, HoldsExactlyTheThemeResourcesInUSEnglish)
{
    struct Expected
    {
        std::string type, name;
        std::size_t size;
    };
    // The sizes follow from the formats. A 16 × 16 picture is 40 + 16 × 48 = 808 bytes, the icon
    // 40 + 64 + 512 + 128 = 744, and the sound 44 bytes of RIFF headers and format plus 122552
    // samples = 122596.
    const std::vector<Expected> table = {
        {"WAVE", "ENVIRONMENTLOOP", 122596},
        {"#2", "CHN0", 808},
        {"#2", "CHN1", 808},
        {"#2", "SRV0", 808},
        {"#2", "SRV1", 808},
        {"#2", "TXT0", 808},
        {"#2", "TXT1", 808},
        {"#2", "WALL", 58352},
        {"#3", "#1", 744},
        {"#14", "MAIN", 20},
        {"#4", "QVMAINMENU", 148},
        {"#4", "QVNICKMENU", 92},
        {"#6", "#1", 152},
        {"#6", "#7", 120},
        {"#21", "ALT", 29326},
        {"#21", "BKG", 29326},
        {"#21", "NOR", 29326},
        {"#21", "PEN", 29326},
        {"#21", "PRE", 45140},
        {"#21", "NO", 18204},
        {"#21", "HLP", 6408},
        {"#21", "MOV", 4018},
        {"#21", "TXT", 3966},
        {"#21", "HND", 2548},
        {"#21", "DI1", 2438},
        {"#21", "DI2", 2438},
        {"#21", "HOR", 2438},
        {"#21", "VER", 2438},
    };
    // Each resource becomes one line such as "#2/CHN0 1033 808". Multisets ignore the order in the
    // file but still count duplicates, so a missing, extra, doubled, resized or differently tagged
    // resource makes the two sides differ.
    std::multiset<std::string> found, wanted;
    for (const Resource& r : resources()) {
        found.insert(r.type + "/" + r.name + " " + std::to_string(r.language) + " " +
                     std::to_string(r.data.size()));
        EXPECT_NE(r.type, "#16") << "a version resource";
    }
    for (const Expected& e : table)
        wanted.insert(e.type + "/" + e.name + " " + std::to_string(kEnglishUS) + " " +
                      std::to_string(e.size));
    EXPECT_EQ(found, wanted);
}

TEST_P(ThemeDll, PicturesArePackedBitmapsOnTheThemePurples)
{
    struct Case
    {
        const char* name;
        int width, height;
        // Without a value the corner check is left out, as for WALL, which has no plain background
        // to compare with.
        std::optional<Rgb> background;
    };
    const Rgb purple{137, 115, 196}, lighter{157, 138, 206};
    const std::vector<Case> cases = {
        {"CHN0", 16, 16, purple},        {"CHN1", 16, 16, lighter}, {"SRV0", 16, 16, purple},
        {"SRV1", 16, 16, lighter},       {"TXT0", 16, 16, purple},  {"TXT1", 16, 16, lighter},
        {"WALL", 262, 74, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& b = resource("#2", c.name).data;
        Reader r(b);
        const InfoHeader h = infoHeader(r);
        EXPECT_EQ(h.size, 40u);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height) << "bottom-up rows";
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bitCount, 24);
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(h.coloursUsed, 0u) << "no colour table";
        // Bitmap rows are padded to a multiple of four bytes. At width 262 the 786 bytes of pixels
        // become 788; at width 16 the 48 bytes need no padding.
        const std::size_t stride = (std::size_t(c.width) * 3 + 3) / 4 * 4;
        // Has to be fatal, since pixel() below indexes the bytes without a bounds check.
        ASSERT_EQ(b.size(), 40 + stride * std::size_t(c.height));

        auto pixel = [&](int x, int y) {
            // Rows are stored bottom first, so y is flipped: in a 16 × 16 picture the top left
            // pixel is at 40 + 15 × 48 = 760.
            const std::size_t at = 40 + std::size_t(c.height - 1 - y) * stride + std::size_t(x) * 3;
            return Rgb{b[at + 2], b[at + 1], b[at]};
        };
        std::set<std::tuple<int, int, int>> colours;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgb p = pixel(x, y);
                colours.insert({p.r, p.g, p.b});
            }
        EXPECT_GT(colours.size(), 4u) << "a picture, not a flat fill";
        if (c.background) {
            // The corner coordinates assume a 16 × 16 picture, which holds for each case that has
            // a background.
            for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}})
                EXPECT_EQ(pixel(x, y), *c.background) << "corner " << x << "," << y;
        }
    }
}

TEST_P(ThemeDll, HighlightedPicturesDifferFromThePlainOnes)
{
    for (const char* pair : {"CHN", "SRV", "TXT"})
        EXPECT_NE(resource("#2", std::string(pair) + "0").data,
                  resource("#2", std::string(pair) + "1").data)
            << pair;
}

TEST_P(ThemeDll, SoundIsElevenSecondsOfMono8BitPcmThatLoopsWithoutAClick)
{
    const Bytes& b = resource("WAVE", "ENVIRONMENTLOOP").data;
    const std::vector<Chunk> riff = chunks(b, 0, b.size());
    ASSERT_EQ(ids(riff), "RIFF:WAVE");
    // The + 4 steps over the "WAVE" form to the first inner chunk. The fatal comparison above
    // guarantees that riff[0] exists.
    const std::vector<Chunk> inner = chunks(b, riff[0].offset + 4, riff[0].offset + riff[0].size);
    ASSERT_EQ(ids(inner), "fmt ,data");
    ASSERT_EQ(inner[0].size, 16u);
    Reader fmt(b, inner[0].offset);
    EXPECT_EQ(fmt.u16(), 1) << "PCM";
    EXPECT_EQ(fmt.u16(), 1) << "channels";
    EXPECT_EQ(fmt.u32(), 11025u) << "samples per second";
    EXPECT_EQ(fmt.u32(), 11025u) << "bytes per second";
    EXPECT_EQ(fmt.u16(), 1) << "block alignment";
    EXPECT_EQ(fmt.u16(), 8) << "bits per sample";
    // At 11025 one-byte samples a second this is about 11.1 seconds of sound.
    ASSERT_EQ(inner[1].size, 122552u);

    const Bytes samples(b.begin() + std::ptrdiff_t(inner[1].offset),
                        b.begin() + std::ptrdiff_t(inner[1].offset + inner[1].size));
    // Samples of 8-bit PCM are unsigned with silence at 128, so loudness shows in the distance
    // between the lowest and the highest value.
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GT(*hi - *lo, 100) << "audible, not silence";
    // The loop starts near the silence level and the jump from its last sample
    // back to the first is no larger than the ordinary steps inside it.
    EXPECT_LE(std::abs(int(samples.front()) - 128), 4) << "click when the sound starts";
    std::vector<int> steps;
    for (std::size_t i = 1; i < samples.size(); ++i)
        steps.push_back(std::abs(int(samples[i]) - int(samples[i - 1])));
    // Sorted so that the middle element is the median step. Measuring the seam against the median
    // rather than the largest step keeps a single loud jump in the recording from excusing an
    // audible one at the wrap.
    std::sort(steps.begin(), steps.end());
    const int seam = std::abs(int(samples.front()) - int(samples.back()));
    EXPECT_LE(seam, steps[steps.size() / 2]) << "click where the loop wraps";
}

TEST_P(ThemeDll, IconIsA16ColourLightningBoltWithItsMaskAndGroup)
{
    const Bytes& icon = resource("#3", "#1").data;
    Reader r(icon);
    const InfoHeader h = infoHeader(r);
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, 32);
    EXPECT_EQ(h.height, 64) << "colour bitmap and mask";
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bitCount, 4);
    // Header, 16 palette entries of 4 bytes, 32 rows of 16 bytes at two pixels a byte, and 32 mask
    // rows of 4 bytes. Fatal because the loops below index the bytes directly.
    ASSERT_EQ(icon.size(), 40u + 16 * 4 + 512 + 128);
    std::vector<Rgb> palette;
    for (int i = 0; i < 16; ++i) {
        // Declarators in one declaration are evaluated from left to right, so the three reads
        // follow the stored order of blue, green, red. The fourth byte of an entry is reserved and
        // dropped.
        const int blue = r.u8(), green = r.u8(), red = r.u8();
        r.u8();
        palette.push_back({red, green, blue});
    }
    int transparent = 0, white = 0, blue = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The colour bits start at 104, after the 40-byte header and the 64-byte palette. Here
            // y counts rows as stored, bottom first; no flip is needed because only totals are
            // taken.
            const std::size_t colourAt = 104 + std::size_t(y) * 16 + std::size_t(x) / 2;
            const std::size_t maskAt = 104 + 512 + std::size_t(y) * 4 + std::size_t(x) / 8;
            // A set mask bit lets the screen show through. The leftmost pixel of each byte is in
            // its highest bit, so x = 0 tests 0x80 and x = 7 tests 0x01.
            if (icon[maskAt] & (0x80 >> (x % 8))) {
                ++transparent;
                continue;
            }
            // The left pixel of each pair is in the high half of the byte: 0x9F gives palette
            // entry 9 for an even x and 15 for an odd one.
            const Rgb c = palette[std::size_t(x % 2 ? icon[colourAt] & 0xf : icon[colourAt] >> 4)];
            white += c == Rgb{255, 255, 255};
            blue += c.b > 200 && c.r < 60 && c.g < 60;
        }
    EXPECT_GT(transparent, 512) << "a transparent background";
    EXPECT_GT(white, 40) << "a white bolt";
    EXPECT_GT(blue, 40) << "outlined in blue";

    const Bytes& group = resource("#14", "MAIN").data;
    Reader g(group);
    EXPECT_EQ(g.u16(), 0);
    EXPECT_EQ(g.u16(), 1) << "icon type";
    EXPECT_EQ(g.u16(), 1) << "one entry";
    EXPECT_EQ(g.u8(), 32);
    EXPECT_EQ(g.u8(), 32);
    EXPECT_EQ(g.u8(), 16) << "colours";
    EXPECT_EQ(g.u8(), 0);
    EXPECT_EQ(g.u16(), 1) << "planes";
    EXPECT_EQ(g.u16(), 4) << "bits per pixel";
    // The directory repeats the byte size of the icon image, so this must change together with the
    // size of "#3/#1" in the resource table. The number after it is the name under which that
    // image is stored.
    EXPECT_EQ(g.u32(), 744u);
    EXPECT_EQ(g.u16(), 1) << "icon number";
    EXPECT_TRUE(g.atEnd());
}

struct MenuItem
{
    int level;
    unsigned flags;
    int id; // -1 for a pop-up
    std::string caption;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// Shows flags in hexadecimal in gtest's messages, then switches back so that the id is printed in
// decimal.
std::ostream& operator<<(std::ostream& os, const MenuItem& m)
{
    return os << "{" << m.level << ", 0x" << std::hex << m.flags << std::dec << ", " << m.id
              << ", \"" << m.caption << "\"}";
}

// Reads one menu level, calling itself for each pop-up. The list carries no count: it ends with
// the item flagged as last. A template lacking that flag runs on until the reader throws or meets
// a flagged item.
void readMenuItems(Reader& r, int level, std::vector<MenuItem>& out)
{
    constexpr unsigned popup = 0x10, last = 0x80;
    for (;;) {
        MenuItem m{level, r.u16(), -1, {}};
        // A pop-up has no id field in the template; reading one would swallow the first character
        // of its caption.
        if (!(m.flags & popup))
            m.id = r.u16();
        m.caption = r.wideString();
        out.push_back(m);
        // The children come before the test for the last item, because they directly follow their
        // pop-up's caption even when the pop-up itself ends its level. "Popup" with 0x90 is such a
        // case: its two sub-items are read first, then this level returns.
        if (m.flags & popup)
            readMenuItems(r, level + 1, out);
        if (m.flags & last)
            return;
    }
}

TEST_P(ThemeDll, MenusAreStandardTemplatesWithTheirItems)
{
    const std::map<std::string, std::vector<MenuItem>> menus = {
        {"QVMAINMENU",
         {{0, 0, 1, "Sample Main Menu"},
          {0, 0, 2, "Sample Main Menu nr 2"},
          {0, 0x90, -1, "Popup"},
          {1, 0, 3, "SUBITEM1"},
          {1, 0x80, 4, "SUBITEM2"}}},
        {"QVNICKMENU",
         {{0, 0, 100, "Nick Sample1"},
          {0, 0x90, -1, "Popup"},
          {1, 0, 101, "SUBITEM1"},
          {1, 0x80, 102, "SUBITEM2"}}},
    };
    for (const auto& [name, expected] : menus) {
        SCOPED_TRACE(name);
        const Bytes& b = resource("#4", name).data;
        Reader r(b);
        EXPECT_EQ(r.u16(), 0) << "version";
        EXPECT_EQ(r.u16(), 0) << "header size";
        std::vector<MenuItem> items;
        readMenuItems(r, 0, items);
        EXPECT_EQ(items, expected);
        EXPECT_TRUE(r.atEnd()) << "bytes after the last item";
    }
}

TEST_P(ThemeDll, StringTablesHoldTheColoursNameDescriptionAndContact)
{
    std::map<int, std::string> strings;
    // String tables come in blocks of 16, and block n holds the ids from (n - 1) × 16. Block 1
    // gives 0 to 15 and block 7 gives 96 to 111.
    for (int block : {1, 7}) {
        const Bytes& b = resource("#6", "#" + std::to_string(block)).data;
        Reader r(b);
        for (int i = 0; i < 16; ++i) {
            // Strings here are counted, not zero-terminated, and an unused id is stored as length
            // 0. All 16 slots must therefore be read to stay in step.
            const std::uint16_t length = r.u16();
            std::string s;
            for (int k = 0; k < length; ++k)
                s += char(r.u16());
            strings[(block - 1) * 16 + i] = s;
        }
        EXPECT_TRUE(r.atEnd()) << "block " << block;
    }
    // Taken from the library itself, so the comparison of the maps holds for any contact text;
    // what it may be is checked separately below.
    const std::string contact = strings[102];
    std::map<int, std::string> expected = {
        {0, "C47389"},  {1, "C47389"},  {2, "D599A9"},  {3, "D599A9"},
        {4, "D599A9"},  {5, "D599A9"},  {6, "D599A9"},  {7, "C47389"},
        {8, "FFFF00"},  {13, "ffffff"}, {100, "Zidud"}, {101, "Zidud theme by Tesmor, Compacted"},
        {102, contact},
    };
    // The loop above stores unused ids too, so they must be expected as empty strings for the maps
    // to be equal: 13 filled and 19 empty make the 32 slots of two blocks.
    for (int id :
         {9, 10, 11, 12, 14, 15, 96, 97, 98, 99, 103, 104, 105, 106, 107, 108, 109, 110, 111})
        expected[id] = "";
    EXPECT_EQ(strings, expected);

    // The contact is an address at a domain set aside for examples, so it reaches nobody.
    const auto at = contact.find('@');
    ASSERT_NE(at, std::string::npos) << contact;
    EXPECT_GT(at, 0u);
    const std::string domain = contact.substr(at + 1);
    // The suffixes include their dot, so a name that merely ends in the same letters, such as
    // "contest", does not pass.
    const bool reserved = domain == "test" || domain == "example" || domain == "invalid" ||
                          domain.ends_with(".test") || domain.ends_with(".example") ||
                          domain.ends_with(".invalid") || domain == "example.com" ||
                          domain == "example.org" || domain == "example.net";
    EXPECT_TRUE(reserved) << contact;

    // Colour 0 is blue, green, red in hexadecimal: the purple behind the plain pictures.
    const Bytes& chn0 = resource("#2", "CHN0").data;
    // The stored rows run bottom first, so the top row is the sixteenth, at 40 + 15 × 48 = 760.
    // "C47389" splits into blue 196, green 115 and red 137, the purple expected in the picture
    // test.
    const std::size_t topLeft = 40 + 15 * 48;
    const int blue = std::stoi(strings[0].substr(0, 2), nullptr, 16);
    const int green = std::stoi(strings[0].substr(2, 2), nullptr, 16);
    const int red = std::stoi(strings[0].substr(4, 2), nullptr, 16);
    EXPECT_EQ((Rgb{red, green, blue}), (Rgb{chn0[topLeft + 2], chn0[topLeft + 1], chn0[topLeft]}));
}

// ---- animated cursors ---------------------------------------------------------------

struct CursorFrame
{
    int hotX = 0, hotY = 0, bitCount = 0;
    std::vector<bool> opaque; // 32 × 32, top row first
    // The pixel bits as stored, with rows bottom first and palette indices not looked up; they
    // serve only to tell frames apart.
    Bytes colourBits;
};

// Reads one complete cursor file: a 6-byte header, a 16-byte directory entry and the image. The
// checks are non-fatal because gtest's ASSERT macros need a function returning void, so reading
// goes on after a mismatch unless the reader throws.
CursorFrame readCursorFile(const Bytes& b, std::size_t from, std::size_t to)
{
    Reader r(b, from, to);
    CursorFrame f;
    EXPECT_EQ(r.u16(), 0);
    EXPECT_EQ(r.u16(), 2) << "cursor type";
    EXPECT_EQ(r.u16(), 1) << "one image";
    EXPECT_EQ(r.u8(), 32);
    EXPECT_EQ(r.u8(), 32);
    // The colour count and a reserved byte. The two fields after them hold the hot spot, where an
    // icon's directory has planes and bits per pixel.
    r.skip(2);
    f.hotX = r.u16();
    f.hotY = r.u16();
    const std::uint32_t imageSize = r.u32();
    EXPECT_EQ(r.u32(), 22u) << "image offset";
    EXPECT_EQ(imageSize, r.left());
    const InfoHeader h = infoHeader(r);
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, 32);
    EXPECT_EQ(h.height, 64);
    EXPECT_EQ(h.planes, 1);
    f.bitCount = h.bitCount;
    // Four bytes for each of 2^bitCount colours: 8 bytes at 1 bit, 64 at 4 bits and 1024 at 8
    // bits.
    const std::size_t paletteBytes = std::size_t(4) << h.bitCount;
    const std::size_t colourBytes = std::size_t(32) * 32 * h.bitCount / 8;
    EXPECT_EQ(r.left(), paletteBytes + colourBytes + 128) << "palette, colour bits and mask";
    r.skip(paletteBytes);
    const std::size_t colourAt = r.pos();
    f.colourBits.assign(b.begin() + std::ptrdiff_t(colourAt),
                        b.begin() + std::ptrdiff_t(colourAt + colourBytes));
    const std::size_t maskAt = colourAt + colourBytes;
    f.opaque.resize(32 * 32);
    // Turns the mask into top-row-first order and inverts it, since a clear mask bit means a drawn
    // pixel. Row y = 0 is read from mask row 31, at byte 124 of the mask.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            f.opaque[std::size_t(y * 32 + x)] =
                !(b[maskAt + std::size_t(31 - y) * 4 + std::size_t(x) / 8] & (0x80 >> (x % 8)));
    return f;
}

struct AnimatedCursor
{
    std::uint32_t frames = 0, steps = 0, displayRate = 0, flags = 0;
    std::uint32_t width = 0, height = 0, bitCount = 0, planes = 0;
    // Both stay empty when their chunk is absent: the display rate then applies to each step, and
    // the frames play in stored order.
    std::vector<std::uint32_t> rates, sequence;
    std::map<std::string, std::string> info;
    std::vector<CursorFrame> images;
    std::string layout;
};

// Throws when the outer structure is wrong, as nothing further could be read, and records
// non-fatal failures for details inside. Chunks of an unexpected kind are not parsed, but they
// still appear in layout, where the test sees them.
AnimatedCursor readAnimatedCursor(const Bytes& b)
{
    AnimatedCursor a;
    const std::vector<Chunk> riff = chunks(b, 0, b.size());
    if (ids(riff) != "RIFF:ACON")
        throw std::runtime_error("not an animated cursor: " + ids(riff));
    if (riff[0].offset + riff[0].size != b.size())
        throw std::runtime_error("bytes after the RIFF chunk");
    const std::vector<Chunk> top = chunks(b, riff[0].offset + 4, riff[0].offset + riff[0].size);
    a.layout = ids(top);
    // Reads a whole chunk as 32-bit numbers; a size that is not a multiple of four ends in the
    // reader's exception.
    auto table = [&b](const Chunk& c) {
        std::vector<std::uint32_t> v;
        Reader r(b, c.offset, c.offset + c.size);
        while (!r.atEnd())
            v.push_back(r.u32());
        return v;
    };
    for (const Chunk& c : top) {
        if (c.id == "anih") {
            Reader r(b, c.offset, c.offset + c.size);
            EXPECT_EQ(c.size, 36u);
            EXPECT_EQ(r.u32(), 36u) << "header size field";
            a.frames = r.u32();
            a.steps = r.u32();
            a.width = r.u32();
            a.height = r.u32();
            a.bitCount = r.u32();
            a.planes = r.u32();
            a.displayRate = r.u32();
            a.flags = r.u32();
        } else if (c.id == "rate") {
            a.rates = table(c);
        } else if (c.id == "seq ") {
            a.sequence = table(c);
        } else if (c.form == "INFO") {
            for (const Chunk& t : chunks(b, c.offset + 4, c.offset + c.size)) {
                std::string text(b.begin() + std::ptrdiff_t(t.offset),
                                 b.begin() + std::ptrdiff_t(t.offset + t.size));
                EXPECT_TRUE(!text.empty() && text.back() == '\0') << t.id << " ends with a zero";
                // Cut at the first zero, so the terminator and anything after it do not count as
                // text.
                a.info[t.id] = text.substr(0, text.find('\0'));
            }
        } else if (c.form == "fram") {
            for (const Chunk& icon : chunks(b, c.offset + 4, c.offset + c.size)) {
                EXPECT_EQ(icon.id, "icon");
                a.images.push_back(readCursorFile(b, icon.offset, icon.offset + icon.size));
            }
        }
    }
    return a;
}

struct CursorCase
{
    const char* name;
    std::uint32_t frames, steps, displayRate;
    std::vector<std::uint32_t> rates, sequence;
    int bitCount, hotX, hotY;
    bool info;
};

// Times are in sixtieths of a second: TXT's 10, 10, 10, 10, 20 make a cycle of one second. Steps
// may outnumber frames, as in DI1, where the sequence 0, 1, 2, 1 plays three stored frames in four
// steps.
const std::vector<CursorCase>& cursorTable()
{
    static const std::vector<CursorCase> table = {
        {"ALT", 13, 13, 10, std::vector<std::uint32_t>(13, 3), {}, 8, 0, 0, false},
        {"BKG", 13, 13, 10, std::vector<std::uint32_t>(13, 3), {}, 8, 0, 0, false},
        {"DI1", 3, 4, 10, {5, 5, 5, 5}, {0, 1, 2, 1}, 4, 7, 7, false},
        {"DI2", 3, 4, 10, {5, 5, 5, 5}, {0, 1, 2, 1}, 4, 7, 7, false},
        {"HLP", 8, 9, 10, {20, 5, 5, 3, 3, 4, 4, 4, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 3}, 4, 4, 5, true},
        {"HND", 7, 12, 4, {}, {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}, 1, 9, 6, true},
        {"HOR", 3, 4, 10, {5, 5, 5, 5}, {0, 0, 1, 2}, 4, 9, 4, false},
        {"MOV",
         5,
         8,
         10,
         std::vector<std::uint32_t>(8, 3),
         {0, 1, 2, 1, 0, 3, 4, 3},
         4,
         12,
         12,
         false},
        {"NO",
         8,
         9,
         10,
         std::vector<std::uint32_t>(9, 4),
         {0, 1, 2, 3, 4, 5, 6, 7, 0},
         8,
         0,
         0,
         true},
        {"NOR", 13, 13, 10, std::vector<std::uint32_t>(13, 3), {}, 8, 0, 0, false},
        {"PEN", 13, 13, 10, std::vector<std::uint32_t>(13, 3), {}, 8, 0, 0, false},
        {"PRE", 20, 20, 10, std::vector<std::uint32_t>(20, 3), {}, 8, 16, 15, true},
        {"TXT", 5, 5, 10, {10, 10, 10, 10, 20}, {}, 4, 14, 14, false},
        {"VER", 3, 4, 10, {5, 5, 5, 5}, {0, 1, 2, 1}, 4, 4, 9, false},
    };
    return table;
}

TEST_P(ThemeDll, AnimatedCursorsHaveTheirFramesTimingSequencesAndHotSpots)
{
    for (const CursorCase& c : cursorTable()) {
        SCOPED_TRACE(c.name);
        const AnimatedCursor a = readAnimatedCursor(resource("#21", c.name).data);
        // Builds the one chunk order accepted: HLP, with every optional part, must give
        // "LIST:INFO,anih,rate,seq ,LIST:fram".
        std::string layout = "anih";
        if (!c.rates.empty())
            layout += ",rate";
        if (!c.sequence.empty())
            layout += ",seq ";
        layout += ",LIST:fram";
        EXPECT_EQ(a.layout, (c.info ? "LIST:INFO," : "") + layout);
        EXPECT_EQ(a.frames, c.frames);
        EXPECT_EQ(a.steps, c.steps);
        EXPECT_EQ(a.displayRate, c.displayRate);
        // Bit 0 says the frames are complete cursor files, bit 1 that a sequence chunk is present;
        // so 1 without a sequence and 3 with one.
        EXPECT_EQ(a.flags, c.sequence.empty() ? 1u : 3u) << "cursor frames, sequence present";
        EXPECT_EQ(a.rates, c.rates);
        EXPECT_EQ(a.sequence, c.sequence);
        for (std::uint32_t frame : a.sequence)
            EXPECT_LT(frame, a.frames);
        if (c.info) {
            EXPECT_EQ(a.info.size(), 2u);
            EXPECT_TRUE(a.info.contains("INAM") && !a.info.at("INAM").empty()) << "title";
            EXPECT_TRUE(a.info.contains("IART") && !a.info.at("IART").empty()) << "artist";
        }
        // Fatal because front() below needs at least one image; no case in the table expects fewer
        // than three.
        ASSERT_EQ(a.images.size(), c.frames);
        std::set<Bytes> distinct;
        for (std::size_t i = 0; i < a.images.size(); ++i) {
            const CursorFrame& f = a.images[i];
            EXPECT_EQ(f.bitCount, c.bitCount) << "frame " << i;
            EXPECT_EQ(f.hotX, c.hotX) << "frame " << i;
            EXPECT_EQ(f.hotY, c.hotY) << "frame " << i;
            const auto opaque = std::count(f.opaque.begin(), f.opaque.end(), true);
            EXPECT_GT(opaque, 20) << "frame " << i << " shows something";
            EXPECT_LT(opaque, 32 * 32 / 2) << "frame " << i << " lets the screen show through";
            // Two frames count as different when their pixel bits or their masks differ. The
            // palette is not part of the key.
            Bytes key = f.colourBits;
            for (bool o : f.opaque)
                key.push_back(o);
            distinct.insert(key);
        }
        EXPECT_GT(distinct.size(), 1u) << "the frames animate";
        // The pointer points where it clicks: the hot spot sits on the drawing.
        const CursorFrame& first = a.images.front();
        bool near = false;
        // Accepts a drawn pixel at the hot spot or in one of the eight around it. The range test
        // is needed for hot spots at the edge: at 0, 0 the loop also tries -1.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = c.hotX + dx, y = c.hotY + dy;
                near = near || (x >= 0 && y >= 0 && x < 32 && y < 32 &&
                                first.opaque[std::size_t(y * 32 + x)]);
            }
        EXPECT_TRUE(near) << "hot spot off the drawing";
    }
}

TEST_P(ThemeDll, SharedAndPairedCursors)
{
    const Bytes& nor = resource("#21", "NOR").data;
    for (const char* same : {"ALT", "BKG", "PEN"})
        EXPECT_EQ(resource("#21", same).data, nor) << same;
    EXPECT_NE(resource("#21", "DI1").data, resource("#21", "DI2").data);
}

// ---- code ---------------------------------------------------------------------------

TEST_P(ThemeDll, ExportsScreenSaverAloneByNameAndOrdinalOne)
{
    // The expected machine comes with the parameter, so a 32-bit and a 64-bit library at each
    // other's paths would fail here.
    EXPECT_EQ(binary().header().machine(), GetParam().machine);
    EXPECT_TRUE(
        binary().header().has_characteristic(LIEF::PE::HEADER_CHARACTERISTICS::IMAGE_FILE_DLL));
    ASSERT_TRUE(binary().has_exports());
    const LIEF::PE::Export& e = binary().get_export();
    EXPECT_EQ(e.name(), "Theme.dll");
    EXPECT_EQ(e.ordinal_base(), 1u);
    std::vector<std::pair<std::string, int>> entries;
    for (const LIEF::PE::ExportEntry& entry : e.entries())
        entries.emplace_back(entry.name(), entry.ordinal());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"ScreenSaver", 1}}));
}

TEST_P(ThemeDll, ImportsOnlySystemLibrariesAndRegistersNoClass)
{
    std::map<std::string, std::set<std::string>> imports;
    for (const LIEF::PE::Import& i : binary().imports()) {
        std::string dll = i.name();
        // Windows ignores case in library names, so they are brought to one spelling before
        // comparing. The unsigned char parameter keeps std::toupper from being given a negative
        // value.
        std::transform(dll.begin(), dll.end(), dll.begin(),
                       [](unsigned char ch) { return char(std::toupper(ch)); });
        for (const LIEF::PE::ImportEntry& entry : i.entries())
            imports[dll].insert(entry.name());
    }
    // Collected before the lookups below, since operator[] would add an entry for a library that
    // is not imported.
    std::set<std::string> dlls;
    for (const auto& [dll, functions] : imports)
        dlls.insert(dll);
    EXPECT_EQ(dlls, (std::set<std::string>{"KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}));
    // The exact set is what shows that no window class is registered: RegisterClassExA or a
    // relative would appear here as a further import. KERNEL32 is only searched for Sleep, because
    // the C runtime's startup code brings in functions of its own.
    EXPECT_EQ(imports["USER32.DLL"],
              (std::set<std::string>{"CreateWindowExA", "GetSystemMetrics", "ShowWindow"}));
    EXPECT_TRUE(imports["KERNEL32.DLL"].contains("Sleep"));
}

const Dll kWin32{"Win32", QUVIX_THEME_DLL_32, LIEF::PE::MACHINE_TYPES::IMAGE_FILE_MACHINE_I386};
const Dll kWin64{"Win64", QUVIX_THEME_DLL_64, LIEF::PE::MACHINE_TYPES::IMAGE_FILE_MACHINE_AMD64};

// The label becomes the end of each test's name, so labels must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Builds, ThemeDll, ::testing::Values(kWin32, kWin64),
                         [](const ::testing::TestParamInfo<Dll>& p) {
                             return std::string(p.param.label);
                         });

// The copy that runs under Wine in the tests carries the very resources of the
// library that ships.
TEST(ThemeDllCopies, ShareEveryResourceByteForByte)
{
    const std::vector<Resource>& shipped = parsed(kWin32).resources;
    const std::vector<Resource>& tested = parsed(kWin64).resources;
    // Fatal so that the loop can index both lists with one counter.
    ASSERT_EQ(shipped.size(), tested.size());
    for (std::size_t i = 0; i < shipped.size(); ++i) {
        EXPECT_EQ(shipped[i].type, tested[i].type);
        EXPECT_EQ(shipped[i].name, tested[i].name);
        EXPECT_EQ(shipped[i].language, tested[i].language);
        // Compared inside EXPECT_TRUE so that a failure names the resource instead of printing its
        // bytes.
        EXPECT_TRUE(shipped[i].data == tested[i].data) << shipped[i].type << "/" << shipped[i].name;
    }
}

} // namespace
