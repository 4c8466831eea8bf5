#pragma once

// The 16 colours of the log formatting codes, as 0xRRGGBB.

#include <array>
#include <cstdint>

namespace quvix {

constexpr std::uint32_t Silver = 0xC0C0C0;

// As first laid out: entry 0 white.
constexpr std::array<std::uint32_t, 16> PaletteLayout = {
    0xFFFFFF, // 0 white, replaced by silver
    0x000000, // 1 black
    0x000080, // 2 navy
    0x008000, // 3 green
    0xFF0000, // 4 red
    0x800000, // 5 maroon
    0x800080, // 6 purple
    0xFF8000, // 7 orange
    0xFFFF00, // 8 yellow
    0x00FF00, // 9 lime
    0x008080, // 10 teal
    0x00FFFF, // 11 aqua
    0x0000FF, // 12 blue
    0xFF00FF, // 13 fuchsia
    0x808080, // 14 grey
    0xC0C0C0, // 15 silver
};

// The palette the styles are filled from: entry 0 is silver like the display's
// background, so colour 0 text is invisible on it and background 0 never shows.
constexpr std::array<std::uint32_t, 16> stylePalette()
{
    std::array<std::uint32_t, 16> p = PaletteLayout;
    p[0] = Silver;
    return p;
}

} // namespace quvix
