// qzview: a minimal host of the stream client library. It creates one DVR
// live client per given server, shows them tiled in one window (an SDL
// window when there is a display, else the memory presenter), plays the
// first channel's sound, and exits after the given time, optionally writing
// the window to a PNG file and recording every channel into a folder. With
// --motion N the N-th server (from 1) is also shown in a motion video window
// of its own, optionally written to a second PNG file.
//
//   qzview [--seconds S] [--screenshot FILE] [--size WxH] [--record DIR]
//          [--motion N [--motion-screenshot FILE]] HOST:PORT[/CAMERA] ...
//
// With --play it plays recording files instead, one tile each, until they
// end (or S seconds pass); keys in its window and options steer them.
//
//   qzview --play [--rate N] [--pause-at MS [--steps N]] [--seconds S]
//          [--screenshot FILE] [--size WxH] FILE.dvf ...
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DVRMontionVideo.h"
#include "FactoryManager.h"
#include "QZStream.h"
#include "StreamClient.h"
#include "VideoRender.h"
#include "gfx/window.h"
#include "play.h"

namespace {

volatile bool g_interrupted = false;

void OnSignal(int) { g_interrupted = true; }

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "qzview: %s\n"
               "usage: qzview [--seconds S] [--screenshot FILE] [--size WxH] [--record DIR]\n"
               "              [--motion N [--motion-screenshot FILE]] HOST:PORT[/CAMERA] ...\n"
               "  --motion N             also show the N-th server (from 1) in a motion video window\n"
               "  --motion-screenshot F  write the motion video window to the PNG file F at the end\n"
               "       qzview --play [--rate N] [--pause-at MS [--steps N]] [--seconds S] [--screenshot FILE]\n"
               "              [--size WxH] FILE.dvf ...\n"
               "  --play                 play recording files, one tile each, until they end\n"
               "  --rate N               play rate 1..16 at the start\n"
               "  --pause-at MS          pause every file MS milliseconds after the start\n"
               "  --steps N              then take N single steps, 200 ms apart\n"
               "  keys in the window: space pause/resume, S or right arrow single step,\n"
               "  + and - play rate, Esc quit\n",
               why);
  std::exit(2);
}

struct Server {
  std::string host;
  int port = 0;
  int camera = 0;
};

Server ParseServer(const std::string& text) {
  Server s;
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) Usage("a server is HOST:PORT[/CAMERA]");
  s.host = text.substr(0, colon);
  std::string rest = text.substr(colon + 1);
  size_t slash = rest.find('/');
  s.port = std::atoi(rest.substr(0, slash).c_str());
  if (slash != std::string::npos) s.camera = std::atoi(rest.substr(slash + 1).c_str());
  if (s.port <= 0 || s.port > 65535) Usage("bad port");
  return s;
}

int SplitFor(size_t n) {
  for (int split : {1, 4, 9, 16, 25, 36, 49, 64})
    if (n <= static_cast<size_t>(split)) return split;
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  std::string screenshot;
  int width = 1280, height = 960;
  std::string recordDir;  // absolute; empty: no recording
  std::vector<Server> servers;
  int motionServer = 0;  // from 1; 0: no motion video window
  std::string motionScreenshot;
  bool play = false;
  std::vector<std::string> files;
  qzview::PlayOptions playOptions;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage("option needs a value");
      return argv[++i];
    };
    if (a == "--seconds") {
      seconds = std::atoi(value().c_str());
    } else if (a == "--screenshot") {
      screenshot = value();
    } else if (a == "--size") {
      if (std::sscanf(value().c_str(), "%dx%d", &width, &height) != 2 || width < 64 || height < 64) Usage("bad size");
    } else if (a == "--record") {
      recordDir = value();
      if (recordDir.empty() || recordDir[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) Usage("cannot resolve the record folder");
        recordDir = std::string(cwd) + "/" + recordDir;
      }
      if (recordDir.size() > 63) Usage("the record folder's path may be at most 63 bytes");
    } else if (a == "--motion") {
      motionServer = std::atoi(value().c_str());
      if (motionServer < 1) Usage("bad motion server");
    } else if (a == "--motion-screenshot") {
      motionScreenshot = value();
    } else if (a == "--play") {
      play = true;
    } else if (a == "--rate") {
      playOptions.rate = std::atoi(value().c_str());
      if (playOptions.rate < 1 || playOptions.rate > 16) Usage("bad rate");
    } else if (a == "--pause-at") {
      playOptions.pauseAtMs = std::atoi(value().c_str());
      if (playOptions.pauseAtMs < 0) Usage("bad pause time");
    } else if (a == "--steps") {
      playOptions.steps = std::atoi(value().c_str());
    } else if (a == "--help" || a == "-h") {
      Usage("help");
    } else if (play) {
      files.push_back(a);
    } else {
      servers.push_back(ParseServer(a));
    }
  }
  if (play && (files.empty() || files.size() > 64)) Usage("give 1 to 64 recording files");
  if (!play && servers.empty()) Usage("give at least one server");
  if (servers.size() > 64) Usage("at most 64 servers");
  if (motionServer > static_cast<int>(servers.size())) Usage("the motion server is not given");
  if (!motionScreenshot.empty() && motionServer == 0) Usage("--motion-screenshot needs --motion");
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  if (!InitDllGlobalData(":memory:")) std::fprintf(stderr, "qzview: no schedule database; recording off\n");
  CFactoryManager* manager = CFactoryManager::GetFactoryManager();
  if (!manager->InitFactoryManager()) Usage("cannot make the factories");

  gfx::Window window(width, height, qzview::OnWindowMessage);
  auto render = std::make_unique<CVideoRender>(&window, 0);
  if (play) {
    render->SetSplitMode(SplitFor(files.size()));
    const int played = qzview::PlayFiles(manager, render.get(), &window, files, playOptions, seconds, &g_interrupted);
    if (!screenshot.empty()) {
      window.Flush();
      if (!window.WritePng(screenshot)) std::fprintf(stderr, "qzview: cannot write %s\n", screenshot.c_str());
    }
    render.reset();
    CFactoryManager::DeleteFactoryManager();
    return played == static_cast<int>(files.size()) ? 0 : 1;
  }
  render->SetSplitMode(SplitFor(servers.size()));
  int listened = 0;  // the first channel's sound

  // Each client is named HOST:PORT, which is what the motion window matches.
  auto serverName = [](const Server& s) { return s.host + ":" + std::to_string(s.port); };
  std::unique_ptr<gfx::Window> motionWindow;
  std::unique_ptr<CDVRMontionVideo> motion;
  if (motionServer > 0) {
    const Server& s = servers[static_cast<size_t>(motionServer - 1)];
    motionWindow = std::make_unique<gfx::Window>(704, 576, nullptr, gfx::Backend::Default, "qzview motion");
    motion = std::make_unique<CDVRMontionVideo>(motionWindow.get(), 0);
    motion->SetCamera(serverName(s).c_str(), s.camera);
    InitDllDVRMontionVideo(motion.get());
  }

  std::vector<CStreamClient*> clients;
  for (size_t i = 0; i < servers.size(); ++i) {
    CStreamClient* c = manager->CreateDVRStreamClient();
    if (c == nullptr) continue;
    const Server& s = servers[i];
    char location[64];
    std::snprintf(location, sizeof location, "%s:%d/%d", s.host.c_str(), s.port, s.camera);
    c->SetLocation(location);
    c->SetServerName(serverName(s).c_str());
    const int record = recordDir.empty() ? 0 : 1;  // from OnPlay until OnStop
    if (!c->InitClient(render.get(), s.host.c_str(), s.port, static_cast<int>(i), s.camera, record, MAIN_STREAM)) {
      manager->FreeStreamClient(c);
      continue;
    }
    c->SetListenScreenID(&listened);
    c->SetPreviewVideoFlag(1);
    if (record) c->SetRecordSaveDir(recordDir.c_str());
    if (!c->OnConnect() || !c->OnRun() || !c->OnPlay()) {
      std::fprintf(stderr, "qzview: %s does not stream\n", location);
    }
    clients.push_back(c);
  }

  for (int t = 0; t < seconds * 10 && !g_interrupted && !qzview::QuitRequested(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));

  if (!screenshot.empty()) {
    window.Flush();
    if (!window.WritePng(screenshot)) std::fprintf(stderr, "qzview: cannot write %s\n", screenshot.c_str());
  }
  if (!motionScreenshot.empty()) {
    motionWindow->Flush();
    if (!motionWindow->WritePng(motionScreenshot))
      std::fprintf(stderr, "qzview: cannot write %s\n", motionScreenshot.c_str());
  }
  for (CStreamClient* c : clients) c->OnStop();
  for (CStreamClient* c : clients) manager->FreeStreamClient(c);
  InitDllDVRMontionVideo(nullptr);
  motion.reset();
  motionWindow.reset();
  render.reset();
  CFactoryManager::DeleteFactoryManager();
  return 0;
}
