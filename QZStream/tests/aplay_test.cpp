/*
 * Tests CAPlay's playback ring and its talk-back capture against wave backends chosen per test.
 * Manual lets a test hand buffers back one at a time with manual::CompleteOldest and see what is
 * queued with Queued. None has no device, and Clock plays queued data in real time. The tests read
 * the player's members directly: the free count, the write index and the headers. They check how
 * many blocks are taken, the order buffers come back in, and that Close returns every buffer and
 * stops the device callback.
 */
#include "audio/APlay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "wave/wave.h"

namespace {

using namespace wave;

// Tries `condition` once a millisecond until it holds, at most `ms` times.
template <typename F>
bool Eventually(F condition, int ms = 5000) {
  // Returns true as soon as the condition holds; false after ms tries, which takes at least ms
  // milliseconds plus the condition's own time.
  for (int i = 0; i < ms; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A block of 336 bytes (168 samples) whose bytes all say `tag`.
std::vector<unsigned char> Block(int tag, int bytes = 336) { return std::vector<unsigned char>(bytes, tag); }

// The fixture makes every test start on the Manual backend and restores Auto afterwards, so later
// tests and other files see the default backend again.
class APlay : public ::testing::Test {
 protected:
  void SetUp() override { SetBackend(Backend::Manual); }
  void TearDown() override {
    // Closing before switching the backend lets the device opened under Manual be closed by its
    // own backend.
    player.Close();
    SetBackend(Backend::Auto);
  }
  // The handle is read with load because it is atomic in the player.
  HWAVEOUT Device() { return player.m_hWaveOut.load(); }

  CAPlay player;
};

TEST_F(APlay, OpenPreparesEightBuffersOnce) {
  player.OpenPlayback(1);
  HWAVEOUT device = Device();
  ASSERT_NE(device, nullptr);
  // A second open on an open player must keep the same device, not open another.
  player.OpenPlayback(1);
  EXPECT_EQ(Device(), device);
  for (int i = 0; i < CAPlay::kBufferCount; ++i) {
    const WAVEHDR& h = player.m_WaveHdr[i];
    EXPECT_EQ(h.lpData, reinterpret_cast<char*>(player.m_AudioBuf[i]));
    EXPECT_EQ(h.dwBufferLength, 2048u);
    // Each header must point at its own buffer, span the full 2048 bytes and be prepared exactly
    // once.
    EXPECT_EQ(h.dwFlags, WHDR_BEGINLOOP | WHDR_ENDLOOP | WHDR_PREPARED);
    EXPECT_EQ(h.dwLoops, 1u);
  }
}

TEST_F(APlay, NinthBlockIsDroppedAndCompletionsFreeBuffersInOrder) {
  player.OpenPlayback(1);
  HWAVEOUT device = Device();
  for (int i = 0; i < 9; ++i) {
    std::vector<unsigned char> block = Block(i + 1);
    // Eight buffers take the first eight blocks; with none free the ninth returns 0 and is
    // dropped.
    EXPECT_EQ(player.QueueBlock(block.data(), 336), i < 8 ? 1 : 0) << "block " << i;
  }
  EXPECT_EQ(player.m_nFreeCount.load(), 0);
  // After eight writes the index has wrapped 8 % 8 = 0.
  EXPECT_EQ(player.m_nWriteIndex, 0);
  std::vector<const WAVEHDR*> queued = Queued(device);
  ASSERT_EQ(queued.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(queued[i], &player.m_WaveHdr[i]);
    EXPECT_EQ(queued[i]->dwBufferLength, 336u);
    // Each block was tagged with its own byte value, so the queued data shows which block sits in
    // which buffer.
    EXPECT_EQ(std::vector<unsigned char>(queued[i]->lpData, queued[i]->lpData + 336), Block(i + 1));
  }
  // Each completion must raise the free count by one and leave the next buffer, in index order, at
  // the front of the queue.
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(manual::CompleteOldest(device));
    if (i < 8) {
      ASSERT_TRUE(WaitCallbacks(device, 5000));
      EXPECT_EQ(player.m_nFreeCount.load(), i);
      EXPECT_EQ(Queued(device).front(), &player.m_WaveHdr[i]);
    }
  }
  // The last return leaves the callback waiting for a block; the next block
  // ends the wait and goes into buffer 0.
  ASSERT_TRUE(Eventually([&] { return player.m_nFreeCount.load() == 8 && CallbacksRunning() == 1; }));
  std::vector<unsigned char> block = Block(0x55, 2048);
  // A block of exactly 2048 bytes, the full buffer size, is accepted.
  ASSERT_EQ(player.QueueBlock(block.data(), 2048), 1);
  EXPECT_TRUE(WaitCallbacks(device, 5000));
  EXPECT_EQ(Queued(device), std::vector<const WAVEHDR*>{&player.m_WaveHdr[0]});
  EXPECT_EQ(player.m_WaveHdr[0].dwBufferLength, 2048u);
}

TEST_F(APlay, RefusesBlocksThatDoNotFitABuffer) {
  player.OpenPlayback(1);
  std::vector<unsigned char> block = Block(1, 2049);
  // 2049 bytes exceed a buffer, and a zero length or a null pointer is refused too; none of these
  // may take a buffer.
  EXPECT_EQ(player.QueueBlock(block.data(), 2049), 0);
  EXPECT_EQ(player.QueueBlock(block.data(), 0), 0);
  EXPECT_EQ(player.QueueBlock(nullptr, 10), 0);
  EXPECT_EQ(player.m_nFreeCount.load(), 8);
}

TEST_F(APlay, CloseReleasesAWaitingCallbackAndJoinsTheDevice) {
  player.OpenPlayback(1);
  HWAVEOUT device = Device();
  std::vector<unsigned char> block = Block(7);
  ASSERT_EQ(player.QueueBlock(block.data(), 336), 1);
  ASSERT_EQ(player.QueueBlock(block.data(), 336), 1);
  ASSERT_TRUE(manual::CompleteOldest(device));
  ASSERT_TRUE(manual::CompleteOldest(device));
  // With every buffer back, the callback sits waiting for a block; Close has to release that wait.
  ASSERT_TRUE(Eventually([&] { return player.m_nFreeCount.load() == 8 && CallbacksRunning() == 1; }));

  player.Close();
  EXPECT_EQ(Device(), nullptr);
  EXPECT_EQ(CallbacksRunning(), 0);
  EXPECT_EQ(DeviceBackend(device), Backend::None);  // the device is gone
  for (const WAVEHDR& h : player.m_WaveHdr) EXPECT_FALSE(h.dwFlags & WHDR_PREPARED);
  // The pause shows the callback does not start again once Close has returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(CallbacksRunning(), 0);
  // A second Close on a closed player must return without effect.
  player.Close();
}

TEST_F(APlay, CloseBringsBackQueuedBuffers) {
  player.OpenPlayback(1);
  HWAVEOUT device = Device();
  std::vector<unsigned char> block = Block(3);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(player.QueueBlock(block.data(), 336), 1);
  // Five blocks were never completed; Close alone has to bring their buffers back to a count of 8.
  player.Close();
  EXPECT_EQ(player.m_nFreeCount.load(), 8);
  EXPECT_EQ(DeviceBackend(device), Backend::None);
}

TEST_F(APlay, WithoutADeviceEightBlocksAreTakenAndNoneComesBack) {
  SetBackend(Backend::None);
  player.OpenPlayback(1);
  EXPECT_EQ(Device(), nullptr);
  std::vector<unsigned char> block = Block(9);
  int taken = 0;
  // Without a device nothing completes, so of twelve offers exactly eight are taken and the count
  // stays at 0.
  for (int i = 0; i < 12; ++i) taken += player.QueueBlock(block.data(), 336);
  EXPECT_EQ(taken, 8);
  EXPECT_EQ(player.m_nFreeCount.load(), 0);
}

TEST_F(APlay, ClockDevicePlaysWhatWasQueued) {
  SetBackend(Backend::Clock);
  player.OpenPlayback(1);
  HWAVEOUT device = Device();
  std::vector<unsigned char> expected;
  for (int i = 0; i < 12; ++i) {
    std::vector<unsigned char> block = Block(i, 160);  // 5 ms each
    // The clock device frees buffers as it plays, so each block is offered again until a buffer is
    // free.
    ASSERT_TRUE(Eventually([&] { return player.QueueBlock(block.data(), 160) == 1; }));
    expected.insert(expected.end(), block.begin(), block.end());
  }
  ASSERT_TRUE(Eventually([&] { return clock::Played(device).size() == expected.size(); }));
  EXPECT_EQ(clock::Played(device), expected);
}

// A missing file yields an empty vector, which makes the comparison below fail.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(APlay, CaptureSendsALawPiecesWithTalkHeads) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  timeval timeout{5, 0};
  // The timeout makes a missing piece fail the recv below instead of hanging the test.
  setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  player.m_TalkSocket = fds[0];
  player.m_bCapture = 1;
  ASSERT_EQ(player.StartCapture(), 1);
  ASSERT_NE(player.m_pCaptureCodec, nullptr);

  // One captured buffer: 4,096 samples from -32768 rising by 16.
  std::vector<int16_t> ramp;
  // Stepping from -32768 by 16 up to 32752 gives 65536 / 16 = 4096 samples, the 8192 bytes handed
  // to the input device.
  for (int v = -32768; v < 32768; v += 16) ramp.push_back(static_cast<int16_t>(v));
  HWAVEIN input = player.m_hWaveIn.load();
  ASSERT_TRUE(manual::FillOldest(input, ramp.data(), 8192));

  std::vector<uint8_t> alaw;
  // 4096 samples become 4096 A-law bytes, one per sample, sent as four pieces of 1024, each behind
  // a 6-byte head.
  for (int piece = 0; piece < 4; ++piece) {
    uint8_t head[6];
    ASSERT_EQ(recv(fds[1], head, 6, MSG_WAITALL), 6);
    EXPECT_EQ(head[0] | head[1] << 8, 101);
    EXPECT_EQ(head[2] | head[3] << 8, 0);
    // The head's third field is the piece's whole length: 1024 bytes of body plus the 6-byte head.
    EXPECT_EQ(head[4] | head[5] << 8, 1024 + 6);
    std::vector<uint8_t> body(1024);
    ASSERT_EQ(recv(fds[1], body.data(), 1024, MSG_WAITALL), 1024);
    alaw.insert(alaw.end(), body.begin(), body.end());
  }
  EXPECT_EQ(alaw, ReadFile(std::string(QZ_FIXTURES_DIR) + "/audio/alaw_ramp.alaw"));
  ASSERT_TRUE(Eventually([&] { return player.m_nCaptureCount.load() == 0; }));

  player.Close();
  EXPECT_EQ(player.m_pCaptureCodec, nullptr);
  EXPECT_EQ(player.m_hWaveIn.load(), nullptr);
  EXPECT_EQ(player.m_hCaptureThread, nullptr);
  // Close leaves the input buffers; UnprepareCapture is what frees them.
  player.UnprepareCapture();
  EXPECT_EQ(player.m_pInBuf[0], nullptr);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(APlay, CaptureFailsWithoutAnInputDevice) {
  SetBackend(Backend::None);
  // With the None backend no input device opens, so capture returns 0 without starting a thread or
  // allocating buffers.
  EXPECT_EQ(player.StartCapture(), 0);
  EXPECT_EQ(player.m_hCaptureThread, nullptr);
  EXPECT_EQ(player.m_pInBuf[0], nullptr);
}

// Two decode threads queue at once while the device hands buffers back: the
// free count stays in 0..8, no header is written while it is queued, and
// every block comes back intact in queue order.
TEST(APlayThreads, TwoWritersNeverQueueAHeaderTwice) {
  SetBackend(Backend::Manual);
  CAPlay player;
  player.OpenPlayback(1);
  HWAVEOUT device = player.m_hWaveOut.load();
  constexpr int kPerWriter = 5000;
  std::atomic<int> writersDone{0};
  std::atomic<bool> countOutOfRange{false};
  std::atomic<int> taken{0}, dropped{0};
  // Only a bound against a broken player, which would lose buffers for good.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto late = [&] { return std::chrono::steady_clock::now() > giveUp; };

  auto writer = [&](int id) {
    for (int seq = 0; seq < kPerWriter; ++seq) {
      // Byte 0 names the writer, bytes 1-4 carry its sequence number and bytes 5-7 a fixed fill,
      // so the completer can check both origin and order.
      unsigned char block[8];
      block[0] = static_cast<unsigned char>(id);
      std::memcpy(block + 1, &seq, sizeof seq);
      block[5] = block[6] = block[7] = 0xA5;
      // A dropped block is offered again until it goes in, so that all
      // 10,000 pass through the ring.
      while (!player.QueueBlock(block, sizeof block) && !late()) {
        ++dropped;
        std::this_thread::yield();
      }
      ++taken;
      // The free count is sampled after every write; any value outside 0 to 8 marks the test
      // failed.
      LONG free = player.m_nFreeCount.load();
      if (free < 0 || free > 8) countOutOfRange = true;
    }
    ++writersDone;
  };

  // Hands back the oldest buffer, keeping one queued while the writers run so
  // that the callback never starts its wait for an empty queue.
  int lastSeq[2] = {-1, -1};
  int completed = 0;
  bool orderBroken = false;
  std::thread completer([&] {
    for (;;) {
      std::vector<const WAVEHDR*> queued = Queued(device);
      bool writing = writersDone.load() < 2;
      // The completer stops once the writers are done and the queue is empty, or at the deadline.
      if ((queued.empty() && !writing) || late()) break;
      // While writers run, two headers must be queued before one is handed back; afterwards a
      // single one is enough to drain the queue.
      if (queued.size() < (writing ? 2u : 1u)) {
        std::this_thread::yield();
        continue;
      }
      const WAVEHDR* h = queued.front();
      int id = static_cast<unsigned char>(h->lpData[0]);
      int seq;
      std::memcpy(&seq, h->lpData + 1, sizeof seq);
      // Sequence numbers must rise for each writer, and any other id or length means a buffer held
      // the wrong data.
      if (id > 1 || h->dwBufferLength != 8 || seq <= lastSeq[id]) orderBroken = true;
      if (id <= 1) lastSeq[id] = seq;
      if (!manual::CompleteOldest(device)) break;
      ++completed;
      LONG free = player.m_nFreeCount.load();
      if (free < 0 || free > 8) countOutOfRange = true;
    }
  });
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  completer.join();

  DeviceStats stats;
  ASSERT_TRUE(GetStats(device, &stats));
  EXPECT_EQ(stats.refused, 0u) << "a queued header was written again";
  EXPECT_EQ(taken.load(), 2 * kPerWriter);
  EXPECT_EQ(stats.written, static_cast<uint64_t>(2 * kPerWriter));
  EXPECT_EQ(completed, 2 * kPerWriter);
  EXPECT_FALSE(countOutOfRange);
  EXPECT_FALSE(orderBroken);
  player.Close();
  EXPECT_EQ(player.m_nFreeCount.load(), 8);
  SetBackend(Backend::Auto);
}

}  // namespace
