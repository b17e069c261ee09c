/*
 * Holds the per-client state that the host thread and worker threads share. Scalar fields and
 * handles go through the atomic load and store helpers, and the 64-byte caption goes through one
 * mutex shared by all clients. Client objects come from the library heap.
 */
#include "Client.h"

#include <cstring>
#include <mutex>

#include "client/AtomicField.h"
#include "client/LibraryHeap.h"
#include "client/TextField.h"
#include "wire/WireRecords.h"

namespace {
// Guards every client's caption: held only while its 64 bytes are written
// or copied.
std::mutex g_captionLock;
}  // namespace

CClient::CClient()
    : m_nScreenID(NO_SCREEN),
      m_nPlayState(PLAY_NOT_STARTED),
      m_nPlayRate(1),
      m_szLocation{},
      m_bDisplay(1),
      m_hMsgWnd(nullptr),
      m_dwVideoWidth{},
      m_dwVideoHeight{},
      m_StreamId(MAIN_STREAM),
      m_byFileVersion(FRAME_HEAD_VERSION),
      m_bPreview(1) {}

CClient::~CClient() = default;

// Being noexcept, this allocator makes a new-expression yield null instead of throwing when
// LibraryAlloc runs out, and the constructor is then not run, so callers check the result.
void* CClient::operator new(size_t size) noexcept { return LibraryAlloc(size); }
void CClient::operator delete(void* p) noexcept { LibraryFree(p); }

int CClient::GetScreenID() { return LoadShared(m_nScreenID); }
void CClient::SetScreenID(int screenId) { StoreShared(m_nScreenID, screenId); }
int CClient::GetPlayState() { return LoadShared(m_nPlayState); }
void CClient::SetPlayState(int state) { StoreShared(m_nPlayState, state); }
int CClient::GetPlayRate() { return LoadShared(m_nPlayRate); }
void CClient::SetPlayRate(int rate) { StoreShared(m_nPlayRate, rate); }
// Hands out the caption buffer itself, outside the lock; CopyLocation is the read that cannot
// interleave with SetLocation's write.
char* CClient::GetLocation() { return m_szLocation; }
void CClient::SetLocation(const char* location) {
  std::lock_guard<std::mutex> lock(g_captionLock);
  CopyTextField(m_szLocation, location);
}
void CClient::CopyLocation(char (&out)[64]) {
  std::lock_guard<std::mutex> lock(g_captionLock);
  std::memcpy(out, m_szLocation, sizeof out);
}
void CClient::SetDisplayFlag(int display) { StoreShared(m_bDisplay, display); }
int CClient::GetDisplayFalg() { return LoadShared(m_bDisplay); }
void CClient::SetMsgWndHandel(HWND wnd) { StoreShared(m_hMsgWnd, wnd); }
HWND CClient::GetMsgWndHandel() { return LoadShared(m_hMsgWnd); }

// The stream id comes from the host or from the stream-id bits of a picture:
// only the two table entries exist.
DWORD CClient::GetVideoWidth() {
  // The stream id is loaded once, so the range check and the index use the same value; any id
  // other than the two table entries gives 0.
  const _STREAM_ID_ id = LoadShared(m_StreamId);
  return (id == MAIN_STREAM || id == SUB_STREAM) ? LoadShared(m_dwVideoWidth[id]) : 0;
}
DWORD CClient::GetVideoHeigth() {
  const _STREAM_ID_ id = LoadShared(m_StreamId);
  return (id == MAIN_STREAM || id == SUB_STREAM) ? LoadShared(m_dwVideoHeight[id]) : 0;
}

void CClient::SetPreviewVideoFlag(int preview) { StoreShared(m_bPreview, preview); }
int CClient::GetPreviewVideoFlag() { return LoadShared(m_bPreview); }
_STREAM_ID_ CClient::GetStreamId() { return LoadShared(m_StreamId); }
