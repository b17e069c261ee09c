// Process-wide start and stop of COM and Windows Sockets. Linux needs
// neither: COM does nothing, and the socket layer is always started and
// grants version 2.2.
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
