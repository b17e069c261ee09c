// Process-wide start and stop of Windows Sockets and COM. Linux needs
// neither: the socket layer is always started and grants version 2.2, and
// COM start-up counts nothing and always succeeds.
#pragma once

#include "core/compat.h"

namespace winsock {

struct WSADATA {
  WORD wVersion;      // the version granted: low byte major, high byte minor
  WORD wHighVersion;
};

// 0 on success, with the granted version in `data`.
int WSAStartup(WORD requested, WSADATA* data);
int WSACleanup();

}  // namespace winsock

namespace com {

HRESULT CoInitialize(void* reserved);
void CoUninitialize();

}  // namespace com
