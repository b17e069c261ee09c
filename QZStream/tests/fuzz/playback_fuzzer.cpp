// The playback client over arbitrary records: the first bytes of an input
// pick the file head's codec, width and height (small, so every input plays
// quickly); the rest are the records after the head. The file is played to
// its end with the pacing waits skipped.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Mp4PlaybackClient.h"
#include "VideoRender.h"
#include "gfx/window.h"
#include "wire/FileHead.h"
#include "wire/WireRecords.h"

namespace {

class FastPlayback : public CMp4PlaybackClient {
 protected:
  bool PaceWait(DWORD) override { return !m_StopToken.StopRequested(); }
};

CVideoRender& Display() {
  static gfx::Window window(68, 68, nullptr, gfx::Backend::Memory);
  static CVideoRender* render = [] {
    auto* r = new CVideoRender(&window, 0);
    r->SetSplitMode(1);
    return r;
  }();
  return *render;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // One file a process, removed when it ends.
  static const struct Scratch {
    std::string path = "/tmp/playback_fuzzer." + std::to_string(getpid()) + ".dvf";
    ~Scratch() { unlink(path.c_str()); }
  } scratch;
  const std::string& path = scratch.path;
  _FILE_HEAD* head = new _FILE_HEAD{};
  head->byMark0 = 1;
  head->byVersion = FRAME_HEAD_VERSION;
  head->byCodecType = data[0] & 1;
  head->wWidth = static_cast<WORD>(16 + 2 * (data[1] % 25));   // 16..64, even
  head->wHeight = static_cast<WORD>(16 + 2 * (data[2] % 25));
  std::vector<BYTE> bytes(FILE_HEAD_SIZE);
  EncodeFileHead(*head, bytes.data());
  delete head;
  bytes.insert(bytes.end(), data + 3, data + size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  FastPlayback client;
  if (client.InitClient(&Display(), path.c_str(), 0) && client.OnPlay()) {
    while (client.GetPlayState() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  client.OnStop();
  return 0;
}
