// The host's motion video window as the decode loops reach it.
#pragma once

#include <atomic>

class CDVRMontionVideo;

// Set by InitDllDVRMontionVideo; null = none. Read by every DVR decode
// thread.
extern std::atomic<CDVRMontionVideo*> g_pDVRMontionVideo;

// When the host registered a window and it shows this server's camera: makes
// its display for a width x height picture if needed and draws the picture
// (a null picture is not drawn).
void ShowOnMotionVideo(const char* serverName, int cameraId, int width, int height, unsigned char* picture);
