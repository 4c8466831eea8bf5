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

// A dark display (View > Dark background, --dark): a dark background, and the colours
// of text lifted towards white just enough that each reads at 4.5:1 or better on it
// (and on the highlight tint over it). Black text becomes the usual light grey, white is
// kept; a run's own background colour keeps the colours as laid out, so reversed text
// stays light on dark. Background 0 is the display's background, as in the light
// display, so it never shows as a box.
constexpr std::uint32_t DarkBackground = 0x1E1E1E;

constexpr std::array<std::uint32_t, 16> DarkForeground = {
    0xFFFFFF, // 0 white
    0xD4D4D4, // 1 black: the light grey of text
    0x8C8CFF, // 2 navy
    0x4FA74F, // 3 green
    0xFF5C5C, // 4 red
    0xC28585, // 5 maroon
    0xC080C0, // 6 purple
    0xFF8000, // 7 orange
    0xFFFF00, // 8 yellow
    0x00FF00, // 9 lime
    0x45A2A2, // 10 teal
    0x00FFFF, // 11 aqua
    0x5CA8FF, // 12 blue
    0xFF24FF, // 13 fuchsia
    0x949494, // 14 grey
    0xC0C0C0, // 15 silver
};

// The colours a display is filled from: the text's by index, the runs' backgrounds by
// index, and the display's background.
struct ColourScheme
{
    std::array<std::uint32_t, 16> foreground;
    std::array<std::uint32_t, 16> background;
    std::uint32_t display;
};

constexpr ColourScheme colourScheme(bool dark)
{
    if (!dark)
        return {stylePalette(), stylePalette(), Silver};
    std::array<std::uint32_t, 16> background = PaletteLayout;
    background[0] = DarkBackground;
    return {DarkForeground, background, DarkBackground};
}

} // namespace quvix
