// The audio records of DVR streams and recordings, as the wave player takes
// them.
#pragma once

#include "core/compat.h"

class CACodec;
class CAPlay;

// Plays the whole 168-byte blocks of an audio record (at most six) through
// `player`: voice frames when `codecType` is 1, µ-law samples otherwise. A
// block finding no free buffer is dropped. Returns the number of blocks that
// gave samples, queued or dropped (a voice frame that is refused or holds
// none gives none).
int PlayAudioBlocks(CACodec* codec, CAPlay* player, int codecType, const BYTE* payload, DWORD length);
// Buffers queued at the player's device (0..8); -1 without a player.
int QueuedAudioBuffers(CAPlay* player);
