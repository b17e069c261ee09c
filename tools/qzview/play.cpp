#include "play.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "FactoryManager.h"
#include "HostMessages.h"
#include "Mp4PlaybackClient.h"
#include "audio/ACodec.h"
#include "audio/APlay.h"
#include "gfx/window.h"

namespace qzview {
namespace {

constexpr int kMaxRate = 16;

std::atomic<bool> g_quit{false};
std::atomic<int> g_ended{0};

std::mutex g_lostMu;
std::vector<int> g_lost;  // screens lost and not yet taken; guarded by g_lostMu

// The files being played; keys act on them.
std::mutex g_mu;
std::vector<CPlaybackClient*> g_players;  // guarded by g_mu
bool g_paused = false;                    // guarded by g_mu

void SetAll(int state) {
  std::lock_guard<std::mutex> lock(g_mu);
  for (CPlaybackClient* p : g_players)
    if (p->GetPlayState() != 0) p->SetPlayState(state);
  g_paused = state == 1;
}

void ChangeRate(int delta) {
  std::lock_guard<std::mutex> lock(g_mu);
  for (CPlaybackClient* p : g_players) p->SetPlayRate(std::clamp(p->GetPlayRate() + delta, 1, kMaxRate));
}

}  // namespace

bool QuitRequested() { return g_quit.load(); }

std::vector<int> TakeLostScreens() {
  std::lock_guard<std::mutex> lock(g_lostMu);
  return std::exchange(g_lost, {});
}

LRESULT OnWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MSG_PLAYBACK_END) {
    ++g_ended;
  } else if (message == MSG_SERVER_LOST) {
    std::lock_guard<std::mutex> lock(g_lostMu);
    g_lost.push_back(static_cast<int>(lParam));
  } else if (message == gfx::WM_CLOSE || (message == gfx::WM_KEYDOWN && wParam == gfx::VK_ESCAPE)) {
    g_quit = true;
  } else if (message == gfx::WM_KEYDOWN) {
    bool paused;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      paused = g_paused;
    }
    if (wParam == gfx::VK_SPACE) SetAll(paused ? 2 : 1);
    if (wParam == 'S' || wParam == gfx::VK_RIGHT) SetAll(4);
    if (wParam == gfx::VK_OEM_PLUS) ChangeRate(1);
    if (wParam == gfx::VK_OEM_MINUS) ChangeRate(-1);
  }
  return 0;
}

int PlayFiles(CFactoryManager* manager, CVideoRender* render, HWND window, const std::vector<std::string>& files,
              const PlayOptions& options, int seconds, const volatile bool* interrupted) {
  // The first file's sound, through a player of the host's own.
  CACodec codec;
  CAPlay player;
  player.OpenPlayback(1);
  int listened = 0;
  std::vector<CMp4PlaybackClient*> clients;
  for (size_t i = 0; i < files.size(); ++i) {
    auto* p = static_cast<CMp4PlaybackClient*>(manager->CreateDVRPlaybackClient());
    if (p == nullptr) continue;
    const std::string& file = files[i];
    p->SetLocation(file.substr(file.find_last_of('/') + 1).c_str());
    if (!p->InitClient(render, file.c_str(), static_cast<int>(i))) {
      std::fprintf(stderr, "qzview: %s: path too long\n", file.c_str());
      manager->FreePlaybackClient(p);
      continue;
    }
    p->SetMsgWndHandel(window);
    p->SetAudioCodec(&codec);
    p->SetAudioPlay(&player);
    p->SetListenScreenID(&listened);
    p->SetPlayRate(options.rate);
    clients.push_back(p);
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_players.assign(clients.begin(), clients.end());
  }
  int playing = 0;
  for (CMp4PlaybackClient* p : clients) {
    if (p->OnPlay()) {
      ++playing;
    } else {
      std::fprintf(stderr, "qzview: %s does not play\n", p->GetFilePath());
    }
  }
  const auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  bool pausedByOption = false;
  int stepsTaken = 0;
  while (!*interrupted && !g_quit && g_ended < playing && elapsedMs() < seconds * 1000LL &&
         !(options.untilSettled && pausedByOption && stepsTaken >= options.steps)) {
    if (options.pauseAtMs >= 0 && !pausedByOption && elapsedMs() >= options.pauseAtMs) {
      SetAll(1);
      pausedByOption = true;
    }
    if (pausedByOption && stepsTaken < options.steps && elapsedMs() >= options.pauseAtMs + 200LL * (stepsTaken + 1)) {
      SetAll(4);
      ++stepsTaken;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_players.clear();
  }
  for (CMp4PlaybackClient* p : clients) p->OnStop();
  for (CMp4PlaybackClient* p : clients) manager->FreePlaybackClient(p);
  player.Close();
  return playing;
}

}  // namespace qzview
