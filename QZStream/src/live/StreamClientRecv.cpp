// The receive side of the live clients: ReceiveData, the receive thread's
// step, and ProcessRecvData, the splitter over the client's frame ring.
//
// Both run on the receive thread. Each complete record passes the client's
// own steps (the camera's motion check, the recording hand-off) before it is
// published to the decode thread. The helpers here reach the clients only
// through what the member functions hand them, so that nothing but the
// classes' own members carries their names.
#include "Mp4StreamClient.h"
#include "QZCamStreamClient.h"
#include "net/tcp_socket.h"
#include "wire/FrameRing.h"

namespace {

// One receive on the client's socket, bounded by its receive time-out.
FrameByteSource SocketSource(unsigned int socket) {
  return [fd = static_cast<int>(socket)](BYTE* buf, size_t len, size_t* got) {
    return net::RecvSomeOn(fd, buf, len, got);
  };
}

// The client's own splitter (a virtual operation) as the receive step's.
template <class Client>
struct SplitThrough {
  Client* client;
  int (Client::*process)(int);
  int operator()(int received) const { return (client->*process)(received); }
};

// What runs on every complete record before it is published: the motion
// step while motion mode and the record flag are both set (cameras), then
// the recording hand-off, which is asked for every record and signals the
// record-idle event itself when no recording is wanted.
template <class Client>
class RecordSteps : public FrameRecordHook {
 public:
  RecordSteps(Client* client, int (Client::*handOff)()) : client_(client), handOff_(handOff) {}
  void WithMotion(int (Client::*motion)(int, int), const int* montionFlag, const int* recordFlag) {
    motion_ = motion;
    montionFlag_ = montionFlag;
    recordFlag_ = recordFlag;
  }
  void OnCompleteRecord(BYTE*, size_t, const _FRAME_HEAD& head) override {
    if (motion_ != nullptr && *montionFlag_ && *recordFlag_) (client_->*motion_)(head.byMotion, head.byKeyFrame);
    (client_->*handOff_)();
  }

 private:
  Client* client_;
  int (Client::*handOff_)();
  int (Client::*motion_)(int, int) = nullptr;
  const int* montionFlag_ = nullptr;
  const int* recordFlag_ = nullptr;
};

}  // namespace

// A lost connection or a record that can never fit a slot takes the
// reconnect path, whose result ends or continues the receive thread.
int CMp4StreamClient::ReceiveData() {
  if (m_pRing == nullptr) return 0;
  FrameRingView ring = RingViewOf(m_pRing, m_nSlotCount, m_nSlotSize, m_nWriteSlot, m_nRecvLen, m_nReadSlot,
                                  m_nFrameCount, m_bReceiveData, m_csClient);
  int r = ReceiveIntoRing(ring, SocketSource(m_Socket),
                          SplitThrough<CMp4StreamClient>{this, &CMp4StreamClient::ProcessRecvData});
  if (r == SPLIT_LOST || r == SPLIT_STREAM_ERROR) return ServerException();
  return r == SPLIT_CONTINUE ? 1 : 0;
}

// 1 to go on, 0 when the receive flag was found clear, -1 for a record that
// can never fit a slot.
int CMp4StreamClient::ProcessRecvData(int received) {
  RecordSteps<CMp4StreamClient> steps(this, &CMp4StreamClient::WaitForRecordEvent);
  FrameRingView ring = RingViewOf(m_pRing, m_nSlotCount, m_nSlotSize, m_nWriteSlot, m_nRecvLen, m_nReadSlot,
                                  m_nFrameCount, m_bReceiveData, m_csClient);
  return SplitReceivedBytes(ring, DvrSplitterRules(m_byFileVersion, m_nScreenID), &steps, received);
}

// The camera never reconnects: a loss is reported and the thread ends.
int CQZCamStreamClient::ReceiveData() {
  if (m_pRing == nullptr) return 0;
  FrameRingView ring = RingViewOf(m_pRing, m_nSlotCount, m_nSlotSize, m_nWriteSlot, m_nRecvLen, m_nReadSlot,
                                  m_nFrameCount, m_bReceiveData, m_csClient);
  int r = ReceiveIntoRing(ring, SocketSource(m_Socket),
                          SplitThrough<CQZCamStreamClient>{this, &CQZCamStreamClient::ProcessRecvData});
  if (r == SPLIT_LOST || r == SPLIT_STREAM_ERROR) {
    ServerException();
    return 0;
  }
  return r == SPLIT_CONTINUE ? 1 : 0;
}

int CQZCamStreamClient::ProcessRecvData(int received) {
  RecordSteps<CQZCamStreamClient> steps(this, &CQZCamStreamClient::WaitForRecordEvent);
  steps.WithMotion(&CQZCamStreamClient::BeginMontion, &m_bMontion, &m_bRecord);
  FrameRingView ring = RingViewOf(m_pRing, m_nSlotCount, m_nSlotSize, m_nWriteSlot, m_nRecvLen, m_nReadSlot,
                                  m_nFrameCount, m_bReceiveData, m_csClient);
  return SplitReceivedBytes(ring, CamSplitterRules(), &steps, received);
}
