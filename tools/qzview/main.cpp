// qzview: a minimal host of the stream client library. It creates one DVR
// live client per given server, shows them tiled in one window (an SDL
// window when there is a display, else the memory presenter), plays the
// first channel's sound, and exits after the given time from its start (or
// at SIGINT or SIGTERM, within a second), optionally writing the window to a
// PNG file and recording every channel into a folder. The channels connect at
// the same time. --remote plays a recording file stored on a DVR in a channel
// of its own; a cam:// server is a network camera. With --motion N the N-th
// server (from 1) is also shown in a motion video window of its own,
// optionally written to a second PNG file.
//
// On stderr it says, once each, which channel it cannot set up and why,
// which does not stream, which records nothing 3 s after it began
// streaming (or at the end of a shorter run), and which is lost while it
// runs (its client sent MSG_SERVER_LOST). Any of these, like a file that
// does not play, makes its exit status 1; bad usage (a malformed number
// too) makes it 2.
//
//   qzview [--seconds S] [--until-settled] [--screenshot FILE] [--size WxH] [--record DIR]
//          [--motion N [--motion-screenshot FILE]]
//          [--remote HOST:PORT/CAMERA:PATH] HOST:PORT[/CAMERA] | cam://... ...
//
// With --play it plays recording files instead, one tile each, until they
// end (or S seconds pass); keys in its window and options steer them.
//
// --until-settled ends a run before its time once nothing more is to come:
// every channel set up, streaming or told, its recording judged (with
// --record) and a remote file played to its end; a play once every file has
// ended or its pause and steps were taken.
//
//   qzview --play [--rate N] [--pause-at MS [--steps N]] [--seconds S]
//          [--screenshot FILE] [--size WxH] FILE.dvf ...
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DVRMontionVideo.h"
#include "FactoryManager.h"
#include "Mp4FileStreamClient.h"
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
               "usage: qzview [--seconds S] [--until-settled] [--screenshot FILE] [--size WxH] [--record DIR]\n"
               "              [--motion N [--motion-screenshot FILE]] [--remote HOST:PORT/CAMERA:PATH]\n"
               "              HOST:PORT[/CAMERA] | cam://USER:PASSWORD@HOST:PORT[/CAMERA] ...\n"
               "  HOST:PORT[/CAMERA]     a DVR channel\n"
               "  cam://...              a network camera: login on HOST:5505, stream on PORT+1; it\n"
               "                         records from start to end like a DVR channel (motion mode off)\n"
               "  --remote               a recording file stored on the DVR, by its path there (\\\n"
               "                         separated, at most 64 bytes), played once in a channel of its\n"
               "                         own; may be given more than once\n"
               "  --motion N             also show the N-th server (from 1) in a motion video window\n"
               "  --motion-screenshot F  write the motion video window to the PNG file F at the end\n"
               "  --until-settled        end before S seconds once every channel streams or was told,\n"
               "                         its recording judged and a remote file played to its end\n"
               "       qzview --play [--rate N] [--pause-at MS [--steps N]] [--seconds S] [--screenshot FILE]\n"
               "              [--size WxH] FILE.dvf ...\n"
               "  --play                 play recording files, one tile each, until they end\n"
               "  --rate N               play rate 1..16 at the start\n"
               "  --pause-at MS          pause every file MS milliseconds after the start\n"
               "  --steps N              then take N single steps, 200 ms apart\n"
               "  --until-settled        end before S seconds once the pause and its steps are taken\n"
               "  keys in the window: space pause/resume, S or right arrow single step,\n"
               "  + and - play rate, Esc quit\n"
               "exit status: 0; 1 when a channel given cannot be set up, does not stream, does not\n"
               "  record or is lost, or a file given does not play; 2 for bad usage\n",
               why);
  std::exit(2);
}

// `text` as a whole decimal number from `min` to `max`; anything else (a
// sign without digits, trailing text, an overflow) is bad usage.
int Number(const std::string& text, const char* why, long min, long max) {
  const size_t digits = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) Usage(why);
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < min || value > max) Usage(why);
  return static_cast<int>(value);
}

struct Server {
  std::string name;  // as the user wrote it, a camera's password left out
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
  out->name = scheme + out->user + "@" + out->name;
  return true;
}

Server ParseServer(const std::string& text) {
  Server s;
  s.name = text;
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) Usage("a server is HOST:PORT[/CAMERA]");
  s.host = text.substr(0, colon);
  std::string rest = text.substr(colon + 1);
  size_t slash = rest.find('/');
  s.port = Number(rest.substr(0, slash), "bad port", 1, 65535);
  if (slash != std::string::npos) s.camera = Number(rest.substr(slash + 1), "bad camera", 0, INT_MAX);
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
  s.name = text;
  return s;
}

// The client for `s`: the DVR's live stream, or the remote file it names.
CStreamClient* CreateClient(CFactoryManager* manager, const Server& s) {
  if (s.remotePath.empty()) return manager->CreateDVRStreamClient();
  CStreamClient* c = manager->CreateDVRFileStreamClient();
  if (c != nullptr) static_cast<CMp4FileStreamClient*>(c)->SetMp4FilePath(s.remotePath.c_str());
  return c;
}

// The longest host text that InitClient takes (the clients' host field).
constexpr size_t kHostTextMax = 47;
// How long a channel streams before qzview tells that it records nothing.
constexpr std::chrono::seconds kRecordCheckDelay{3};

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
      seconds = Number(value(), "bad seconds", 0, INT_MAX / 1000);
    } else if (a == "--until-settled") {
      playOptions.untilSettled = true;
    } else if (a == "--screenshot") {
      screenshot = value();
    } else if (a == "--size") {
      const std::string size = value();
      const size_t x = size.find('x');
      if (x == std::string::npos) Usage("bad size");
      width = Number(size.substr(0, x), "bad size", 64, 16384);
      height = Number(size.substr(x + 1), "bad size", 64, 16384);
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
    } else if (a == "--motion") {
      motionServer = Number(value(), "bad motion server", 1, 64);
    } else if (a == "--motion-screenshot") {
      motionScreenshot = value();
    } else if (a == "--play") {
      play = true;
    } else if (a == "--rate") {
      playOptions.rate = Number(value(), "bad rate", 1, 16);
    } else if (a == "--pause-at") {
      playOptions.pauseAtMs = Number(value(), "bad pause time", 0, INT_MAX);
    } else if (a == "--steps") {
      playOptions.steps = Number(value(), "bad steps", 0, INT_MAX);
    } else if (a == "--help" || a == "-h") {
      Usage("help");
    } else if (play) {
      files.push_back(a);
    } else {
      Server camera;
      servers.push_back(ParseCamera(a, &camera) ? camera : ParseServer(a));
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

  // Every channel starts on a thread of its own, so that one slow or silent
  // server holds up neither the others nor the end of the run.
  struct Channel {
    CStreamClient* client = nullptr;
    std::string name;
    size_t screen = 0;  // its tile, and its server's place in the command line
    bool isCamera = false;
    CMp4FileStreamClient* remote = nullptr;  // a remote file's client; null for a live stream
    std::thread starter;
    std::atomic<bool> started{false};    // the starter has returned
    std::atomic<bool> streaming{false};  // OnPlay returned 1
    std::atomic<bool> failed{false};     // a start step failed (and was told)
    // Main thread only: when it was first seen streaming, and whether its
    // recording has been checked.
    std::optional<std::chrono::steady_clock::time_point> streamingSince;
    bool recordingChecked = false;
  };
  int failures = 0;  // channels told about: not set up, not streaming, not recording
  std::vector<std::unique_ptr<Channel>> channels;
  for (size_t i = 0; i < servers.size(); ++i) {
    const Server& s = servers[i];
    CStreamClient* c = s.isCamera ? manager->CreateQZCamStreamClient() : CreateClient(manager, s);
    if (c == nullptr) {
      std::fprintf(stderr, "qzview: %s cannot be set up: no client could be made\n", s.name.c_str());
      ++failures;
      continue;
    }
    char location[64];
    std::snprintf(location, sizeof location, "%s:%d/%d", s.host.c_str(), s.port, s.camera);
    c->SetLocation(location);
    c->SetServerName(serverName(s).c_str());
    const int record = recordDir.empty() ? 0 : 1;  // from OnPlay until OnStop
    if (!c->InitClient(render.get(), s.host.c_str(), s.port, static_cast<int>(i), s.camera, record, MAIN_STREAM)) {
      if (s.host.size() > kHostTextMax) {
        std::fprintf(stderr, "qzview: %s cannot be set up: host text too long (%zu bytes, at most %zu)\n",
                     s.name.c_str(), s.host.size(), kHostTextMax);
      } else {
        std::fprintf(stderr, "qzview: %s cannot be set up: InitClient failed\n", s.name.c_str());
      }
      ++failures;
      manager->FreeStreamClient(c);
      continue;
    }
    c->SetListenScreenID(&listened);
    c->SetMsgWndHandel(&window);  // a loss is told (MSG_SERVER_LOST)
    c->SetPreviewVideoFlag(1);
    if (record) c->SetRecordSaveDir(recordDir.c_str());
    if (s.isCamera) StartCamera(c, s);
    auto channel = std::make_unique<Channel>();
    channel->client = c;
    channel->name = s.name;
    channel->screen = i;
    channel->isCamera = s.isCamera;
    if (!s.remotePath.empty()) channel->remote = static_cast<CMp4FileStreamClient*>(c);
    Channel* ch = channel.get();
    channel->starter = std::thread([ch] {
      CStreamClient* client = ch->client;
      const char* failedStep = nullptr;
      if (ch->isCamera && !client->OnValidateUser()) {
        failedStep = "OnValidateUser";
      } else if (!client->OnConnect()) {
        failedStep = "OnConnect";
      } else if (!client->OnRun()) {
        failedStep = "OnRun";
      } else if (!client->OnPlay()) {
        failedStep = "OnPlay";
      }
      if (failedStep != nullptr) {
        std::fprintf(stderr, "qzview: %s does not stream: %s failed\n", ch->name.c_str(), failedStep);
        ch->failed = true;
      } else {
        ch->streaming = true;
      }
      ch->started = true;
    });
    channels.push_back(std::move(channel));
  }

  // A channel whose client reports its server lost (the connection failed
  // and, for a DVR, could not be made again) is told once.
  std::vector<bool> lostTold(servers.size(), false);
  auto tellLost = [&] {
    for (int screen : qzview::TakeLostScreens()) {
      if (screen < 0 || static_cast<size_t>(screen) >= servers.size() || lostTold[screen]) continue;
      lostTold[screen] = true;
      std::fprintf(stderr, "qzview: %s is lost: its server went away\n", servers[screen].name.c_str());
      ++failures;
    }
  };

  // A recording starts with the stream (OnPlay), or is retried while it
  // streams: a channel that has had no file open kRecordCheckDelay after it
  // was first seen streaming, or at the end of a shorter run, is told once.
  // A remote file that has ended, and a channel told lost, have closed their
  // recordings.
  auto checkRecording = [&](Channel& ch, bool atEnd) {
    if (recordDir.empty() || ch.recordingChecked || !ch.streaming || lostTold[ch.screen]) return;
    const auto now = std::chrono::steady_clock::now();
    if (!ch.streamingSince) ch.streamingSince = now;
    if (ch.client->IsRecording() || (ch.remote != nullptr && ch.remote->IsPlayOver())) {
      ch.recordingChecked = true;
      return;
    }
    if (!atEnd && now - *ch.streamingSince < kRecordCheckDelay) return;
    ch.recordingChecked = true;
    std::fprintf(stderr, "qzview: %s is not recording into %s\n", ch.name.c_str(), recordDir.c_str());
    ++failures;
  };

  // Nothing more to come from a channel: its start failed (and was told),
  // it was told lost, or it streams with its recording judged and, for a
  // remote file, played to its end.
  auto settled = [&](const Channel& ch) {
    if (!ch.started) return false;
    if (ch.failed || lostTold[ch.screen]) return true;
    if (!recordDir.empty() && !ch.recordingChecked) return false;
    return ch.remote == nullptr || ch.remote->IsPlayOver() != 0;
  };
  auto allSettled = [&] {
    for (const auto& ch : channels) {
      if (!settled(*ch)) return false;
    }
    return true;
  };

  // The run's time counts from the start, connecting included.
  const auto end = start + std::chrono::seconds(seconds);
  while (!g_interrupted && !qzview::QuitRequested() && std::chrono::steady_clock::now() < end) {
    tellLost();
    for (auto& ch : channels) checkRecording(*ch, false);
    if (playOptions.untilSettled && allSettled()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  tellLost();
  for (auto& ch : channels) checkRecording(*ch, true);

  if (!screenshot.empty()) {
    window.Flush();
    if (!window.WritePng(screenshot)) std::fprintf(stderr, "qzview: cannot write %s\n", screenshot.c_str());
  }
  if (!motionScreenshot.empty()) {
    motionWindow->Flush();
    if (!motionWindow->WritePng(motionScreenshot))
      std::fprintf(stderr, "qzview: cannot write %s\n", motionScreenshot.c_str());
  }
  bool connecting = false;
  for (auto& ch : channels) {
    if (!ch->started) {
      connecting = true;
      continue;
    }
    ch->starter.join();
    if (ch->failed) ++failures;
    ch->client->OnStop();
    manager->FreeStreamClient(ch->client);
  }
  if (connecting) {
    // A client may not be stopped while it connects, and its connect can
    // take many seconds more: the process ends without waiting for it.
    std::fprintf(stderr, "qzview: ending while servers are still connecting\n");
    std::fflush(nullptr);
    std::_Exit(failures > 0 ? 1 : 0);
  }
  InitDllDVRMontionVideo(nullptr);
  motion.reset();
  motionWindow.reset();
  render.reset();
  CFactoryManager::DeleteFactoryManager();
  return failures > 0 ? 1 : 0;
}
