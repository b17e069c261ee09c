// What the live decode loops hand to the display and the wave player.
#pragma once

#include "core/compat.h"

class CVideoRender;
class CACodec;
class CAPlay;

constexpr int MAX_SCREEN_ID = 63;  // display channels run 0..63

// SetVideoSize then RecreateChannel for `screenId`; 1 when the channel is
// ready, 0 otherwise (also for a screen outside 0..63).
int PrepareDisplayChannel(CVideoRender* render, int width, int height, int screenId);
// SetVideoSize only (a new display object learns the picture size).
void SetDisplayChannelSize(CVideoRender* render, int width, int height, int screenId);
// Draws a YUY2 picture of the channel's size with the caption in the normal
// colour. Nothing for a screen outside 0..63; a failure of the display is
// swallowed.
void DrawDisplayFrame(CVideoRender* render, unsigned char* picture, int screenId, const char* caption);

// Plays the whole 168-byte blocks of an audio record (at most six) through
// `player`: voice frames when `codecType` is 1, µ-law samples otherwise. A
// block finding no free buffer is dropped.
void PlayAudioBlocks(CACodec* codec, CAPlay* player, int codecType, const BYTE* payload, DWORD length);
// Buffers queued at the player's device (0..8); -1 without a player.
int QueuedAudioBuffers(CAPlay* player);
