// The SDL2 presenter behind Backend::Sdl windows.
//
// One presenter thread serves every SDL window of the process and makes all
// SDL calls; it starts with the first window and ends (quitting SDL) with
// the last. The video driver is SDL's choice (SDL_VIDEODRIVER picks one:
// x11, wayland, offscreen, dummy). The calls here are made by Window; the
// last two are for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compat.h"

namespace gfx {
class Window;

namespace sdl {

// Opens an SDL window for `window`; false when SDL or the window cannot be
// had (the caller then uses the memory presenter).
bool Attach(Window* window, const std::string& title);
// Closes it; waits until the presenter thread no longer touches `window`.
void Detach(Window* window);
// The client size changed.
void Resized(Window* window);
// New dirty rectangles: wakes the presenter thread.
void Dirty(Window* window);
// Waits until every rectangle dirty at the time of the call has been shown.
bool Flush(Window* window, DWORD ms);

// The pixels of the SDL window's surface as XRGB words; false when there is
// none.
bool ReadBack(Window* window, std::vector<uint32_t>* pixels, int* width, int* height);
// The X11 window id of the SDL window, 0 when the driver is not x11.
unsigned long NativeX11Window(Window* window);

}  // namespace sdl
}  // namespace gfx
