/*
 * Output hooks of the live clients that do nothing here: preparing a display channel returns 0 and
 * the queued-buffer count returns -1.
 */
#include "LiveClientOutput.h"

int PrepareDisplayChannel(CVideoRender* render, int width, int height, int screenId) { return 0; }
void SetDisplayChannelSize(CVideoRender* render, int width, int height, int screenId) {}
void DrawDisplayFrame(CVideoRender* render, unsigned char* picture, int screenId, const char* caption) {}
void PlayAudioBlocks(CACodec* codec, CAPlay* player, int codecType, const BYTE* payload, DWORD length) {}
int QueuedAudioBuffers(CAPlay* player) { return -1; }
