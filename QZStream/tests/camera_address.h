// Loopback addresses for simulated cameras. A camera takes its login on a
// fixed port, so every simulated camera needs an address of its own, and so
// do two test runs side by side on one machine (two clones, two users): the
// second octet comes from the build tree the tests were built in.
#pragma once

#include <cstdint>
#include <string>

namespace camtest {

// The second octet for this build tree: 1 to 254, the same in every test
// program of one build.
inline int BuildOctet() {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char* p = QZ_TEST_BUILD_DIR; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return 1 + static_cast<int>(h % 254);
}

// "127.<build>.<group>.<n>": a group for each test file, n for each camera.
inline std::string CameraAddress(int group, int n) {
  return "127." + std::to_string(BuildOctet()) + "." + std::to_string(group) + "." + std::to_string(n);
}

}  // namespace camtest
