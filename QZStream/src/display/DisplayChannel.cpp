/*
 * Guards a client's display calls: each one checks the render and a screen of 0..63 before
 * forwarding to CVideoRender.
 */
#include "display/DisplayChannel.h"

#include "VideoRender.h"

namespace {

bool ValidScreen(int screenId) { return screenId >= 0 && screenId <= MAX_SCREEN_ID; }

}  // namespace

int PrepareDisplayChannel(CVideoRender* render, int width, int height, int screenId) {
  if (render == nullptr || !ValidScreen(screenId)) return 0;
  render->SetVideoSize(width, height, screenId);
  // The HRESULT is nonnegative on success, which is the SUCCEEDED rule.
  return render->RecreateChannel(screenId) >= 0 ? 1 : 0;
}

void SetDisplayChannelSize(CVideoRender* render, int width, int height, int screenId) {
  if (render != nullptr && ValidScreen(screenId)) render->SetVideoSize(width, height, screenId);
}

void DrawDisplayFrame(CVideoRender* render, unsigned char* picture, int width, int height, int screenId,
                      const char* caption) {
  if (render == nullptr || picture == nullptr || !ValidScreen(screenId)) return;
  // The catch keeps an exception from the display out of the client's decode loop.
  try {
    render->DrawPicture(picture, width, height, screenId, false, caption, false);
  } catch (...) {
    // A failed picture is skipped; the next one is drawn anew.
  }
}
