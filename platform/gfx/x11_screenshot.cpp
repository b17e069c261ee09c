/*
 * Reads a window's pixels over its own X connection and returns them as 0x00RRGGBB words, row by
 * row from the top. Only 32-bit images with 8-bit red, green and blue masks are accepted.
 */
#include "gfx/x11_screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gfx {
namespace testing {

bool X11Screenshot(const std::string& display, unsigned long window, int width, int height,
                   std::vector<uint32_t>* pixels) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  XSync(dpy, False);
  XImage* img = XGetImage(dpy, static_cast<Window>(window), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
  bool ok = false;
  // Any other pixel layout leaves ok false and `pixels` untouched.
  if (img && img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
      img->blue_mask == 0xFF) {
    pixels->assign(static_cast<size_t>(width) * height, 0);
    // Masking drops the top byte, so it always reads as 0.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) (*pixels)[static_cast<size_t>(y) * width + x] = XGetPixel(img, x, y) & 0xFFFFFF;
    ok = true;
  }
  if (img) XDestroyImage(img);
  XCloseDisplay(dpy);
  return ok;
}

}  // namespace testing
}  // namespace gfx
