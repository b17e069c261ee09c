/*
 * Answers the Windows Sockets and COM start and stop calls without any system work: WSAStartup
 * grants version 2.2 whatever is requested.
 */
#include "core/startup.h"

namespace winsock {

int WSAStartup(WORD requested, WSADATA* data) {
  if (data == nullptr) return -1;
  data->wVersion = MAKEWORD(2, 2);
  data->wHighVersion = MAKEWORD(2, 2);
  return 0;
}

int WSACleanup() { return 0; }

}  // namespace winsock

namespace com {

HRESULT CoInitialize(void* reserved) { return S_OK; }
void CoUninitialize() {}

}  // namespace com
