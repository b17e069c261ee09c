// The playback client over arbitrary records: the first byte of an input
// picks the file head's codec, the second its size from a small table, the
// third is not used; the rest are the records after the head. The file is played to its end with the pacing
// waits skipped.
//
// One client per head (codec and size) lives across inputs, as opening one
// per input (its payload buffer, decoder, display channel and play thread)
// would be most of a run's time. A head's first input goes through OnPlay and
// plays on the client's play thread; each later input of that head is
// written over its head's scratch file and played from its first record on
// this thread, which then stands in for the play thread (the client's own
// has ended and been joined), through the same DecodeFileStream.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Mp4PlaybackClient.h"
#include "VideoRender.h"
#include "gfx/window.h"
#include "wire/FileHead.h"
#include "wire/WireRecords.h"

namespace {

class FuzzPlayback : public CMp4PlaybackClient {
 public:
  // Plays the file at `path` again from its first record; false when it
  // cannot be opened.
  bool PlayAgain(const char* path) {
    m_File.Close();
    if (!m_File.Open(path, core::File::Mode::Read) || m_File.Seek(FILE_HEAD_SIZE, SEEK_SET) < 0) return false;
    m_StopToken.Reset();
    m_dwLastTimeStamp = 0;
    SetPlayState(PLAY_PLAYING);
    while (DecodeFileStream() != 0) {
    }
    return true;
  }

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

// Small (so that every input plays quickly), square, tall, wide, odd
// macroblock counts.
constexpr WORD kSizes[][2] = {{16, 16}, {64, 64}, {16, 64}, {64, 16}, {48, 32}, {18, 16}, {40, 24}, {32, 50}};
constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];

// One scratch file per head, in memory (a memfd opened through its
// /proc/self/fd path), its head written once: each input writes only its
// records behind the head and cuts the file to their end, so no file is
// created, and no disk block written, per input.
struct Scratch {
  int fd = -1;
  std::string path;
};

const Scratch* ScratchFor(int codec, size_t sizeIndex) {
  static Scratch scratches[2][kSizeCount];
  Scratch& scratch = scratches[codec][sizeIndex];
  if (scratch.fd >= 0) return &scratch;
  const int fd = memfd_create("playback_fuzzer", 0);
  if (fd < 0) return nullptr;
  _FILE_HEAD head{};
  head.byMark0 = 1;
  head.byVersion = FRAME_HEAD_VERSION;
  head.byCodecType = static_cast<BYTE>(codec);
  head.wWidth = kSizes[sizeIndex][0];
  head.wHeight = kSizes[sizeIndex][1];
  std::vector<BYTE> bytes(FILE_HEAD_SIZE);
  EncodeFileHead(head, bytes.data());
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return nullptr;
  }
  scratch.fd = fd;
  scratch.path = "/proc/self/fd/" + std::to_string(fd);
  return &scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int codec = data[0] & 1;
  const size_t sizeIndex = data[1] % kSizeCount;
  const Scratch* scratch = ScratchFor(codec, sizeIndex);
  if (scratch == nullptr) return 0;
  const size_t records = size - 3;
  if (pwrite(scratch->fd, data + 3, records, FILE_HEAD_SIZE) != static_cast<ssize_t>(records) ||
      ftruncate(scratch->fd, static_cast<off_t>(FILE_HEAD_SIZE + records)) != 0)
    return 0;
  const char* path = scratch->path.c_str();

  static std::unique_ptr<FuzzPlayback> clients[2][kSizeCount];
  std::unique_ptr<FuzzPlayback>& client = clients[codec][sizeIndex];
  if (client != nullptr) {
    client->PlayAgain(path);
    return 0;
  }
  client = std::make_unique<FuzzPlayback>();
  if (client->InitClient(&Display(), path, 0) && client->OnPlay()) {
    while (client->GetPlayState() != PLAY_STOPPED) std::this_thread::sleep_for(std::chrono::microseconds(100));
    client->OnStop();
  } else {
    client.reset();  // tried again at the next input of this head
  }
  return 0;
}
