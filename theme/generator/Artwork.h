// The theme's own pictures, cursors and sound, drawn from code.
#pragma once

#include "Canvas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quvix::theme {

inline constexpr Rgb kPurple{137, 115, 196};      // behind the plain pictures
inline constexpr Rgb kLightPurple{157, 138, 206}; // behind the highlighted ones

// The 16 × 16 pictures; `highlighted` picks the coloured form on the lighter purple.
Image channelSign(bool highlighted);
Image serverGlobe(bool highlighted);
Image textPage(bool highlighted);
// The 262 × 74 strip of stormy evening sky.
Image wall();
// The 32 × 32 lightning bolt, transparent around it.
Image lightningIcon();

struct CursorDesign
{
    std::string name;
    int bitsPerPixel = 4;
    int hotX = 0, hotY = 0;
    std::vector<Image> frames; // 32 × 32, transparent where the screen shows through
    int steps = 0;
    int displayRate = 10;
    std::vector<std::uint32_t> rates;
    std::vector<std::uint32_t> sequence;
    std::string title, artist;
};

// The animated cursors; ALT, BKG, NOR and PEN share one design and appear once,
// under the name "NOR".
std::vector<CursorDesign> cursorDesigns();

inline constexpr int kSampleRate = 11025;
inline constexpr int kLoopSamples = 122552;
// Wind and rain, 8-bit unsigned, whose last sample leads smoothly into the first.
std::vector<std::uint8_t> environmentLoop();

} // namespace quvix::theme
