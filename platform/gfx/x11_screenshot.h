// Test support: reads the pixels of an X11 window through its own
// connection to the X server, independently of SDL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {
namespace testing {

// The window's `width` x `height` pixels from its top-left corner as
// 0x00RRGGBB words (24- or 32-bit TrueColor displays); false on failure.
bool X11Screenshot(const std::string& display, unsigned long window, int width, int height,
                   std::vector<uint32_t>* pixels);

}  // namespace testing
}  // namespace gfx
