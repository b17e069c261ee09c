// The code of a host that uses libqzstream.so the ordinary way (linked
// against it, calling it through its headers), built as a module so that
// the loading program can load and unload it, and the library with it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "FactoryManager.h"
#include "QZStream.h"
#include "StreamClient.h"
#include "VideoRender.h"
#include "gfx/window.h"
#include "wave/wave.h"

namespace {

bool Fail(const char* what) {
  std::fprintf(stderr, "host: %s\n", what);
  return false;
}

// True once the library's one wave-output device has taken sound: bytes
// played on a clock device, blocks queued on a manual or SDL one.
bool SoundArrived() {
  for (wave::HWAVEOUT device : wave::OpenOutputs()) {
    const wave::Backend backend = wave::DeviceBackend(device);
    if (backend == wave::Backend::Clock && !wave::clock::Played(device).empty()) return true;
    wave::DeviceStats stats;
    if (backend != wave::Backend::Clock && wave::GetStats(device, &stats) && stats.written > 0) return true;
  }
  return false;
}

// A live client on `port` whose screen is the listened one, until its
// µ-law sound has reached the wave device.
bool PlaySound(CFactoryManager* manager, int port) {
  gfx::Window window(352, 288, nullptr, gfx::Backend::Memory);
  CVideoRender render(&window, 0);
  CStreamClient* client = manager->CreateDVRStreamClient();
  if (client == nullptr) return Fail("no DVR client");
  int listened = 0;
  bool played = false;
  if (client->InitClient(&render, "127.0.0.1", port, 0, 0, 0, MAIN_STREAM)) {
    client->SetListenScreenID(&listened);
    client->SetPreviewVideoFlag(1);
    if (client->OnConnect() && client->OnRun() && client->OnPlay()) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(played = SoundArrived()) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    client->OnStop();
  }
  manager->FreeStreamClient(client);
  return played || Fail("no sound reached the wave device");
}

}  // namespace

// One use of the library as a host makes it: the manager made at load, a
// client of every kind, sound when `port` names a DVR, then the manager
// deleted. 0 when all went as it should.
extern "C" __attribute__((visibility("default"))) int RunHostRound(int port) {
  CFactoryManager* manager = CFactoryManager::m_pFactoryManager;
  if (manager == nullptr) return Fail("no factory manager after load"), 1;
  if (!manager->InitFactoryManager()) return Fail("the factories are not made"), 1;
  for (CStreamClient* client :
       {manager->CreateDVRStreamClient(), manager->CreateDVRFileStreamClient(), manager->CreateQZCamStreamClient()}) {
    if (client == nullptr) return Fail("a client kind is not made"), 1;
    manager->FreeStreamClient(client);
  }
  CPlaybackClient* player = manager->CreateDVRPlaybackClient();
  if (player == nullptr) return Fail("no playback client"), 1;
  manager->FreePlaybackClient(player);
  if (port > 0 && !PlaySound(manager, port)) return 1;
  CFactoryManager::DeleteFactoryManager();
  return CFactoryManager::m_pFactoryManager == nullptr ? 0 : (Fail("the manager stays after its delete"), 1);
}
