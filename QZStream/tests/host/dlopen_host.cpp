// A host program that loads libqzstream.so with dlopen, uses it, unloads
// it, and does it all again, as a viewer that opens and closes the library
// at run time would. The host code itself is a module linked against the
// library (host_shim.cpp), loaded and unloaded with it.
//
//   qzstream_dlopen_host LIBRARY SHIM [PORT]
//
// With PORT (a simulated DVR that streams µ-law sound), the first round
// plays sound. Exits 0 when both rounds went well; says what failed on
// standard error otherwise.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool Mapped(const char* name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "dlopen host: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: qzstream_dlopen_host LIBRARY SHIM [PORT]");
  const int port = argc > 3 ? std::atoi(argv[3]) : 0;
  for (int round = 1; round <= 2; ++round) {
    const std::string at = "round " + std::to_string(round) + ": ";
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Fail(at + dlerror());
    void* shim = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (shim == nullptr) return Fail(at + dlerror());
    auto run = reinterpret_cast<int (*)(int)>(dlsym(shim, "RunHostRound"));
    if (run == nullptr) return Fail(at + "no RunHostRound");
    if (run(round == 1 ? port : 0) != 0) return Fail(at + "the host's use of the library failed");
    if (dlclose(shim) != 0 || dlclose(library) != 0) return Fail(at + dlerror());
    if (Mapped("libqzstream.so")) return Fail(at + "the library is still mapped after dlclose");
  }
  return 0;
}
