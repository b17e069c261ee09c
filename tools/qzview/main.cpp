// qzview: a minimal host of the stream client library. It creates one DVR
// live client per given server, shows them tiled in one window (an SDL
// window when there is a display, else the memory presenter), plays the
// first channel's sound, and exits after the given time from its start (or
// at SIGINT or SIGTERM, within a second), optionally writing the window to a
// PNG file and recording every channel into a folder. The channels connect at
// the same time.
// --remote plays a recording file stored on a DVR in a channel of its own.
//
//   qzview [--seconds S] [--screenshot FILE] [--size WxH] [--record DIR]
//          [--remote HOST:PORT/CAMERA:PATH] HOST:PORT[/CAMERA] ...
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

#include "FactoryManager.h"
#include "Mp4FileStreamClient.h"
#include "QZStream.h"
#include "StreamClient.h"
#include "VideoRender.h"
#include "gfx/window.h"

namespace {

std::atomic<bool> g_interrupted{false};

void OnSignal(int) { g_interrupted = true; }

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "qzview: %s\nusage: qzview [--seconds S] [--screenshot FILE] [--size WxH] [--record DIR] "
               "[--remote HOST:PORT/CAMERA:PATH] HOST:PORT[/CAMERA] | cam://USER:PASSWORD@HOST:PORT[/CAMERA] ...\n"
               "  HOST:PORT[/CAMERA]  a DVR channel\n"
               "  cam://...           a network camera: login on HOST:5505, stream on PORT+1; it records\n"
               "                      from start to end like a DVR channel (motion mode off)\n"
               "  --remote  a recording file stored on the DVR, by its path there (\\ separated, at most\n"
               "            64 bytes), played once in a channel of its own; may be given more than once\n",
               why);
  std::exit(2);
}

struct Server {
  std::string host;
  int port = 0;
  int camera = 0;
  bool isCamera = false;  // a network camera, with its login
  std::string user, password;
  std::string remotePath;  // a recording file on the DVR; empty: the live stream
};

Server ParseServer(const std::string& text);

// "cam://USER:PASSWORD@HOST:PORT[/CAMERA]"; the password may hold ':' but
// not '@'.
bool ParseCamera(const std::string& text, Server* out) {
  const std::string scheme = "cam://";
  if (text.compare(0, scheme.size(), scheme) != 0) return false;
  const std::string rest = text.substr(scheme.size());
  const size_t at = rest.rfind('@');
  if (at == std::string::npos) Usage("a camera is cam://USER:PASSWORD@HOST:PORT[/CAMERA]");
  const std::string login = rest.substr(0, at);
  const size_t colon = login.find(':');
  *out = ParseServer(rest.substr(at + 1));
  out->isCamera = true;
  out->user = login.substr(0, colon);
  out->password = colon == std::string::npos ? std::string() : login.substr(colon + 1);
  return true;
}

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

// What a camera needs before its login: the user and password, and motion
// mode off so that it records like a DVR channel.
void StartCamera(CStreamClient* c, const Server& s) {
  c->SetUserAndPassword(s.user.c_str(), s.password.c_str());
  c->SetMontionFlag(0);
}

// HOST:PORT/CAMERA:PATH; the path may hold ':' and '\'.
Server ParseRemote(const std::string& text) {
  size_t slash = text.find('/');
  size_t colon = slash == std::string::npos ? std::string::npos : text.find(':', slash);
  if (colon == std::string::npos || colon + 1 == text.size()) Usage("a remote file is HOST:PORT/CAMERA:PATH");
  Server s = ParseServer(text.substr(0, colon));
  s.remotePath = text.substr(colon + 1);
  if (s.remotePath.size() > 64) Usage("a remote file's path may be at most 64 bytes");
  return s;
}

// The client for `s`: the DVR's live stream, or the remote file it names.
CStreamClient* CreateClient(CFactoryManager* manager, const Server& s) {
  if (s.remotePath.empty()) return manager->CreateDVRStreamClient();
  CStreamClient* c = manager->CreateDVRFileStreamClient();
  if (c != nullptr) static_cast<CMp4FileStreamClient*>(c)->SetMp4FilePath(s.remotePath.c_str());
  return c;
}

int SplitFor(size_t n) {
  for (int split : {1, 4, 9, 16, 25, 36, 49, 64})
    if (n <= static_cast<size_t>(split)) return split;
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  int seconds = 20;
  std::string screenshot;
  int width = 1280, height = 960;
  std::string recordDir;  // absolute; empty: no recording
  std::vector<Server> servers;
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
    } else if (a == "--remote") {
      servers.push_back(ParseRemote(value()));
    } else if (a == "--help" || a == "-h") {
      Usage("help");
    } else {
      Server camera;
      servers.push_back(ParseCamera(a, &camera) ? camera : ParseServer(a));
    }
  }
  if (servers.empty()) Usage("give at least one server");
  if (servers.size() > 64) Usage("at most 64 servers");
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  if (!InitDllGlobalData(":memory:")) std::fprintf(stderr, "qzview: no schedule database; recording off\n");
  CFactoryManager* manager = CFactoryManager::GetFactoryManager();
  if (!manager->InitFactoryManager()) Usage("cannot make the factories");

  gfx::Window window(width, height);
  auto render = std::make_unique<CVideoRender>(&window, 0);
  render->SetSplitMode(SplitFor(servers.size()));
  int listened = 0;  // the first channel's sound

  // Every channel starts on a thread of its own, so that one slow or silent
  // server holds up neither the others nor the end of the run.
  struct Channel {
    CStreamClient* client = nullptr;
    std::string location;
    bool isCamera = false;
    std::thread starter;
    std::atomic<bool> started{false};  // the starter has returned
  };
  std::vector<std::unique_ptr<Channel>> channels;
  for (size_t i = 0; i < servers.size(); ++i) {
    const Server& s = servers[i];
    CStreamClient* c = s.isCamera ? manager->CreateQZCamStreamClient() : CreateClient(manager, s);
    if (c == nullptr) continue;
    char location[64];
    std::snprintf(location, sizeof location, "%s:%d/%d", s.host.c_str(), s.port, s.camera);
    c->SetLocation(location);
    const int record = recordDir.empty() ? 0 : 1;  // from OnPlay until OnStop
    if (!c->InitClient(render.get(), s.host.c_str(), s.port, static_cast<int>(i), s.camera, record, MAIN_STREAM)) {
      manager->FreeStreamClient(c);
      continue;
    }
    c->SetListenScreenID(&listened);
    c->SetPreviewVideoFlag(1);
    if (record) c->SetRecordSaveDir(recordDir.c_str());
    if (s.isCamera) StartCamera(c, s);
    auto channel = std::make_unique<Channel>();
    channel->client = c;
    channel->location = location;
    channel->isCamera = s.isCamera;
    Channel* ch = channel.get();
    channel->starter = std::thread([ch] {
      CStreamClient* client = ch->client;
      if ((ch->isCamera && !client->OnValidateUser()) || !client->OnConnect() || !client->OnRun() || !client->OnPlay()) {
        std::fprintf(stderr, "qzview: %s does not stream\n", ch->location.c_str());
      }
      ch->started = true;
    });
    channels.push_back(std::move(channel));
  }

  // The run's time counts from the start, connecting included.
  const auto end = start + std::chrono::seconds(seconds);
  while (!g_interrupted && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  if (!screenshot.empty()) {
    window.Flush();
    if (!window.WritePng(screenshot)) std::fprintf(stderr, "qzview: cannot write %s\n", screenshot.c_str());
  }
  bool connecting = false;
  for (auto& ch : channels) {
    if (!ch->started) {
      connecting = true;
      continue;
    }
    ch->starter.join();
    ch->client->OnStop();
    manager->FreeStreamClient(ch->client);
  }
  if (connecting) {
    // A client may not be stopped while it connects, and its connect can
    // take many seconds more: the process ends without waiting for it.
    std::fprintf(stderr, "qzview: ending while servers are still connecting\n");
    std::fflush(nullptr);
    std::_Exit(0);
  }
  render.reset();
  CFactoryManager::DeleteFactoryManager();
  return 0;
}
