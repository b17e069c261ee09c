// The GUID record that COM classes, interfaces and device classes are named
// by.
#pragma once

#include <cstring>

#include "core/compat.h"

namespace process {

struct GUID {
  DWORD Data1;
  WORD Data2, Data3;
  BYTE Data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && memcmp(a.Data4, b.Data4, 8) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

}  // namespace process
