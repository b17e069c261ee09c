/*
 * Links the host's motion video window to the decode threads. The global pointer selects the
 * window. ShowOnMotionVideo checks the camera under m_csCamera, makes or reuses a single-channel
 * display under m_csRender, then draws the picture. SetCamera changes which stream matches, and
 * DestroyVideoRender tears the display down while draws may still be arriving.
 */
#include "DVRMontionVideo.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "VideoRender.h"
#include "core/debug.h"
#include "display/MotionVideo.h"

namespace {

// One byte short of the buffer, so the terminator left by SetCamera's memset always survives the
// copy.
constexpr size_t SERVER_NAME_MAX = sizeof(CDVRMontionVideo::m_szServerName) - 1;
// How long DestroyVideoRender lets a picture being drawn finish.
constexpr int DESTROY_PAUSE_MS = 100;

}  // namespace

std::atomic<CDVRMontionVideo*> g_pDVRMontionVideo{nullptr};

// The pointer is loaded once, so both the check and the draw use the same window even if the
// global changes meanwhile.
void ShowOnMotionVideo(const char* serverName, int cameraId, int width, int height, unsigned char* picture) {
  CDVRMontionVideo* window = g_pDVRMontionVideo.load();
  if (window == nullptr || !window->IsSameCamera(serverName, cameraId)) return;
  window->EnsureVideoRender(width, height);
  window->ShowFrame(picture);
}

CDVRMontionVideo::CDVRMontionVideo(HWND hWnd, DWORD param)
    : m_nCameraID(-1),
      m_szServerName{},
      m_dwParam(param),
      m_bShow(0),
      m_bCreated(0),
      m_hWnd(hWnd),
      m_pVideoRender(nullptr),
      m_bFailureReported(false) {}

CDVRMontionVideo::~CDVRMontionVideo() { delete m_pVideoRender; }

// The whole buffer is cleared first, so a shorter name leaves no tail of the previous one. A null
// server keeps the new camera ID with an empty name and returns 0. A longer name is cut to
// SERVER_NAME_MAX characters, and the copied length is returned.
int CDVRMontionVideo::SetCamera(const char* server, int camera) {
  core::CsLock lock(m_csCamera);
  std::memset(m_szServerName, 0, sizeof m_szServerName);
  m_nCameraID = camera;
  if (server == nullptr) return 0;
  const size_t n = strnlen(server, SERVER_NAME_MAX);
  std::memcpy(m_szServerName, server, n);
  return static_cast<int>(n);
}

// Reads the ID and the name under one lock, so it never compares against half of a SetCamera
// update.
int CDVRMontionVideo::IsSameCamera(const char* server, int camera) {
  if (server == nullptr) return 0;
  core::CsLock lock(m_csCamera);
  return camera == m_nCameraID && std::strcmp(server, m_szServerName) == 0 ? 1 : 0;
}

// Only channel 0's size is compared. A picture of the same size reuses the display, while a new
// size, or a display whose creation failed, is rebuilt.
void CDVRMontionVideo::EnsureVideoRender(int width, int height) {
  if (width <= 0 || height <= 0) return;
  core::CsLock lock(m_csRender);
  if (m_bCreated && m_pVideoRender != nullptr && m_pVideoRender->GetChannelWidth(0) == width &&
      m_pVideoRender->GetChannelHeight(0) == height)
    return;
  CreateVideoRender(width, height);
}

// The flags drop before the delete, so ShowFrame stops drawing. On failure the render object is
// kept but m_bCreated stays 0, so the next EnsureVideoRender rebuilds it.
int CDVRMontionVideo::CreateVideoRender(int width, int height) {
  core::CsLock lock(m_csRender);
  m_bShow = 0;
  m_bCreated = 0;
  delete m_pVideoRender;
  m_pVideoRender = new (std::nothrow) CVideoRender(m_hWnd, m_dwParam);
  if (m_pVideoRender == nullptr) return 0;
  m_pVideoRender->SetShowLineRect(1);
  m_pVideoRender->SetVideoSize(width, height, 0);
  m_pVideoRender->SetSplitMode(1);
  if (FAILED(m_pVideoRender->CreateSurfaces())) {
    // The next matching picture tries again; a modal box here would stall
    // the decode thread, so the failure goes to the debug sink, once a run.
    if (!m_bFailureReported) core::OutputDebugText("CreateSurfaces failed!");
    m_bFailureReported = true;
    return 0;
  }
  // Cleared on success, so a later failure is reported again.
  m_bFailureReported = false;
  m_bShow = 1;
  m_bCreated = 1;
  return 1;
}

// The unlocked check skips the lock when nothing is shown. It is repeated under m_csRender because
// DestroyVideoRender may clear it in between.
void CDVRMontionVideo::ShowFrame(unsigned char* picture) {
  if (picture == nullptr || !m_bShow) return;
  core::CsLock lock(m_csRender);
  if (m_bShow && m_pVideoRender != nullptr) m_pVideoRender->DrawFrame(picture, 0, false, nullptr, false);
}

void CDVRMontionVideo::SetLineRect(int corner1, int corner2) {
  core::CsLock lock(m_csRender);
  if (m_pVideoRender != nullptr) m_pVideoRender->SetLineRect(corner1, corner2);
}

// Clearing m_bShow without the lock turns new ShowFrame calls away, and the pause lets a draw
// already running finish. Taking the lock then waits for any ShowFrame that still holds it.
void CDVRMontionVideo::DestroyVideoRender() {
  m_bShow = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(DESTROY_PAUSE_MS));
  core::CsLock lock(m_csRender);
  delete m_pVideoRender;
  m_pVideoRender = nullptr;
  m_bCreated = 0;
}
