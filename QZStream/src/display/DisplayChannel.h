// A client's channel on the host's display: its size and each picture, as
// the live and playback clients hand them over.
#pragma once

class CVideoRender;

constexpr int MAX_SCREEN_ID = 63;  // display channels run 0..63

// SetVideoSize then RecreateChannel for `screenId`; 1 when the channel is
// ready, 0 otherwise (also for a screen outside 0..63).
int PrepareDisplayChannel(CVideoRender* render, int width, int height, int screenId);
// SetVideoSize only (a new display object learns the picture size).
void SetDisplayChannelSize(CVideoRender* render, int width, int height, int screenId);
// Draws a YUY2 picture of `width` x `height` with the caption in the normal
// colour; the display copies no more of it than that, whatever size another
// client gave the channel. Nothing for a screen outside 0..63; a failure of
// the display is swallowed.
void DrawDisplayFrame(CVideoRender* render, unsigned char* picture, int width, int height, int screenId,
                      const char* caption);
