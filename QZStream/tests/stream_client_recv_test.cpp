// The live clients' receive step over a simulated DVR and camera: records
// reach the decode side in order and intact, and a lost connection or a
// record that can never fit a slot ends the step through the lost path.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Mp4StreamClient.h"
#include "QZCamStreamClient.h"
#include "dvrsim/server.h"
#include "wire/FrameRing.h"

namespace {

// A client with its ring made and its socket handed over, as OnRun leaves
// them.
template <class Base>
class Receiving : public Base {
 public:
  void Prepare(int fd, BYTE version) {
    this->m_pRing = AllocFrameRing(this->m_nSlotCount, this->m_nSlotSize);
    this->m_Socket = static_cast<unsigned int>(fd);
    this->m_byFileVersion = version;
    this->SetReceiveDataFlag(1);
    this->SetPlayState(0);  // not playing: a lost connection ends the step without a reconnect
  }
  ~Receiving() override {
    FreeFrameRing(this->m_pRing);
    this->m_pRing = nullptr;
    this->m_Socket = INVALID_SOCKET;
  }
  FrameRingView View() {
    return FrameRingView::Of(*this);
  }
  int Step() { return this->ReceiveData(); }
};

// The decode side: takes records until told to stop, checking each.
class Consumer {
 public:
  Consumer(const FrameRingView& v, size_t h) : v_(v), h_(h), thread_([this] { Run(); }) {}
  // Waits for the ring to empty, then ends the thread.
  void Finish() {
    for (int i = 0; i < 500 && FrameCountOf(v_) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done_ = true;
    thread_.join();
  }
  size_t seen() const { return seen_; }
  size_t damaged() const { return damaged_; }

 private:
  void Run() {
    while (!done_) {
      BYTE* rec = PeekReadSlot(v_);
      if (rec == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      _FRAME_HEAD head = DecodeAnyFrameHead(rec, h_);
      if (head.dwTimeStamp != seen_ ||
          !dvrsim::CheckPatternPayload(static_cast<uint32_t>(seen_), rec + h_, head.dwLength)) {
        ++damaged_;
      }
      ++seen_;
      ReleaseReadSlot(v_);
    }
  }

  FrameRingView v_;
  size_t h_;
  size_t seen_ = 0, damaged_ = 0;  // consumer thread until joined
  std::atomic<bool> done_{false};
  std::thread thread_;
};

dvrsim::Records Script(size_t count) {
  dvrsim::Records r;
  for (uint32_t i = 0; i < count; ++i) {
    size_t length = i % 4 == 3 ? 1008 : (i * 40503u) % 60000;
    r.push_back(dvrsim::PatternRecord(i, i % 4 == 3 ? FRAME_KIND_AUDIO : FRAME_KIND_VIDEO, i % 10 == 0, length));
  }
  return r;
}

// Connects to `server`, takes the reply and runs the client's receive step
// until it returns 0; how many records the decode side saw, intact.
template <class Client>
void ReceiveAll(dvrsim::StreamServer& server, const dvrsim::ServerConfig& cfg, size_t wantRecords) {
  net::TcpSocket s;
  ASSERT_TRUE(s.Connect(cfg.address.c_str(), server.Port(), 2000));
  s.SetRecvTimeout(5000);
  BYTE req[STREAM_REQUEST_SIZE];
  EncodeStreamRequest(MakeDvrStreamRequest(1, 0), req);
  ASSERT_EQ(s.SendAll(req, sizeof req), net::IoStatus::kOk);
  std::vector<BYTE> reply(STREAM_REPLY_SIZE);
  ASSERT_EQ(s.RecvExact(reply.data(), reply.size()), net::IoStatus::kOk);

  Receiving<Client> client;
  client.Prepare(s.Fd(), reply[3]);
  Consumer consumer(client.View(), FrameHeadSizeForVersion(reply[3]));
  int steps = 0;
  while (client.Step() == 1) ++steps;
  consumer.Finish();
  EXPECT_GT(steps, 0);
  EXPECT_EQ(consumer.seen(), wantRecords);
  EXPECT_EQ(consumer.damaged(), 0u);
}

TEST(IntegrationStreamClientRecvThreads, DvrClientReceivesOldAndNewHeadsUntilTheServerCloses) {
  for (BYTE version : {BYTE{103}, BYTE{104}}) {
    SCOPED_TRACE(int(version));
    dvrsim::ServerConfig cfg;
    cfg.address = "127.4.1.1";
    cfg.reply.version = version;
    cfg.streams[0] = Script(60);
    cfg.delivery.mode = dvrsim::Chunking::kRandom;
    cfg.delivery.seed = version;
    cfg.delivery.closeAtEnd = true;
    dvrsim::StreamServer server(cfg);
    ASSERT_TRUE(server.Start());
    ReceiveAll<CMp4StreamClient>(server, cfg, 60);
  }
}

TEST(IntegrationStreamClientRecvThreads, CameraClientDropsTheStreamAtARecordLongerThanASlot) {
  dvrsim::ServerConfig cfg;
  cfg.address = "127.4.1.2";
  cfg.streams[0] = Script(20);
  cfg.delivery.mode = dvrsim::Chunking::kCoalesced;
  cfg.delivery.coalesce = 20;
  cfg.faults.lengthFaultAt = 12;
  cfg.faults.faultLength = QZCAM_RING_SLOT_SIZE - FRAME_HEAD_SIZE + 1;
  dvrsim::StreamServer server(cfg);
  ASSERT_TRUE(server.Start());
  ReceiveAll<CQZCamStreamClient>(server, cfg, 12);
}

TEST(StreamClientRecv, ClearedFlagOrNoRingEndsTheStep) {
  Receiving<CMp4StreamClient> dvr;
  EXPECT_EQ(dvr.Step(), 0);  // no ring yet
  dvr.Prepare(-1, 104);
  dvr.SetReceiveDataFlag(0);
  EXPECT_EQ(dvr.Step(), 0);
  Receiving<CQZCamStreamClient> cam;
  cam.Prepare(-1, 104);
  EXPECT_EQ(cam.Step(), 0);  // no socket: the lost path
}

}  // namespace
