// The two functions the host calls before it creates any client.
#include "QZStream.h"
#include "client/CallGuard.h"
#include "core/startup.h"
#include "database/RecordDao.h"
#include "display/MotionVideo.h"
#include "library/ProcessGlobals.h"

int InitDllGlobalData(const char* dbPath) try {
  winsock::WSADATA data{};
  if (winsock::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  // Exactly 2.2: major (low byte) 2 and minor (high byte) equal to it.
  if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != LOBYTE(data.wVersion)) return 0;
  return g_RecordDao.Open(dbPath);
} catch (...) {
  return CallFailed("InitDllGlobalData", 0);
}

int InitDllDVRMontionVideo(CDVRMontionVideo* window) {
  g_pDVRMontionVideo.store(window);
  return 1;
}
