// A host program that loads libqzstream.so with dlopen, uses it, unloads
// it, and does it all again, as a viewer that opens and closes the library
// at run time would. The host code itself is a module linked against the
// library (host_shim.cpp), loaded and unloaded with it.
//
//   qzstream_dlopen_host LIBRARY SHIM [PORT] [--rounds N] [--pause MS] [--sound-every K] [--bare]
//
// --rounds rounds (2 by default), --pause MS after each. With PORT (a
// simulated DVR that streams µ-law sound), the first round plays sound, and
// with --sound-every K every K-th round after it too. --bare: a round that
// plays no sound only loads and unloads the library. Each round is
// announced on standard output before it starts. Exits 0 when every round
// went well; says what failed on standard error otherwise.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  if (argc < 3) {
    return Fail("usage: qzstream_dlopen_host LIBRARY SHIM [PORT] [--rounds N] [--pause MS] "
                "[--sound-every K] [--bare]");
  }
  bool bare = false;
  int port = 0, rounds = 2, pauseMs = 0, soundEvery = 0;
  for (int i = 3; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (valued && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::atoi(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--pause") == 0) {
      pauseMs = std::atoi(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--sound-every") == 0) {
      soundEvery = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--bare") == 0) {
      bare = true;
    } else if (argv[i][0] != '-') {
      port = std::atoi(argv[i]);
    } else {
      return Fail(std::string("unknown option ") + argv[i]);
    }
  }
  for (int round = 1; round <= rounds; ++round) {
    const std::string at = "round " + std::to_string(round) + ": ";
    std::printf("round %d\n", round);
    std::fflush(stdout);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Fail(at + dlerror());
    const bool sound = port > 0 && (round == 1 || (soundEvery > 0 && (round - 1) % soundEvery == 0));
    if (sound || !bare) {
      void* shim = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
      if (shim == nullptr) return Fail(at + dlerror());
      auto run = reinterpret_cast<int (*)(int)>(dlsym(shim, "RunHostRound"));
      if (run == nullptr) return Fail(at + "no RunHostRound");
      if (run(sound ? port : 0) != 0) return Fail(at + "the host's use of the library failed");
      if (dlclose(shim) != 0) return Fail(at + dlerror());
    }
    if (dlclose(library) != 0) return Fail(at + dlerror());
    if (Mapped("libqzstream.so")) return Fail(at + "the library is still mapped after dlclose");
    if (pauseMs > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
  }
  return 0;
}
