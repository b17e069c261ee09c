// The receive side of the live clients: ReceiveData, the receive thread's
// step, and ProcessRecvData, the splitter over the client's frame ring.
//
// Both run on the receive thread. Each complete record passes the client's
// own steps (the camera's motion check, the recording hand-off) before it is
// published to the decode thread.
#include "FrameRing.h"
#include "Mp4StreamClient.h"
#include "QZCamStreamClient.h"
#include "net/tcp_socket.h"

namespace {

// One receive on the client's socket, bounded by its receive time-out.
FrameByteSource SocketSource(unsigned int socket) {
  return [fd = static_cast<int>(socket)](BYTE* buf, size_t len, size_t* got) {
    return net::RecvSomeOn(fd, buf, len, got);
  };
}

}  // namespace

// A lost connection or a record that can never fit a slot: the reconnect
// path, whose result ends or continues the receive thread.
int CMp4StreamClient::ReceiveData() {
  if (m_pRing == nullptr) return 0;
  FrameRingView ring = RingViewOf(m_pRing, m_nSlotCount, m_nSlotSize, m_nWriteSlot, m_nRecvLen, m_nReadSlot,
                                  m_nFrameCount, m_bReceiveData, m_csClient);
  int r = ReceiveIntoRing(ring, SocketSource(m_Socket), [this](int n) { return ProcessRecvData(n); });
  if (r == SPLIT_LOST || r == SPLIT_STREAM_ERROR) return ServerException();
  return r == SPLIT_CONTINUE ? 1 : 0;
}

// 1 to go on, 0 when the receive flag was found clear, -1 for a record that
// can never fit a slot.
int CMp4StreamClient::ProcessRecvData(int received) {
  struct Steps : FrameRecordHook {
    CMp4StreamClient* client;
    void OnCompleteRecord(BYTE* record, size_t length, const _FRAME_HEAD& head) override {
      // Recording hand-off: asked for every complete record; it signals the
      // record-idle event itself when no recording is wanted.
      client->WaitForRecordEvent();
    }
  } steps;
  steps.client = this;
  FrameRingView ring = RingViewOf(m_pRing, m_nSlotCount, m_nSlotSize, m_nWriteSlot, m_nRecvLen, m_nReadSlot,
                                  m_nFrameCount, m_bReceiveData, m_csClient);
  return SplitReceivedBytes(ring, DvrSplitterRules(m_byFileVersion, m_nScreenID), &steps, received);
}

// The camera never reconnects: a loss is reported and the thread ends.
int CQZCamStreamClient::ReceiveData() {
  if (m_pRing == nullptr) return 0;
  FrameRingView ring = RingViewOf(m_pRing, m_nSlotCount, m_nSlotSize, m_nWriteSlot, m_nRecvLen, m_nReadSlot,
                                  m_nFrameCount, m_bReceiveData, m_csClient);
  int r = ReceiveIntoRing(ring, SocketSource(m_Socket), [this](int n) { return ProcessRecvData(n); });
  if (r == SPLIT_LOST || r == SPLIT_STREAM_ERROR) {
    ServerException();
    return 0;
  }
  return r == SPLIT_CONTINUE ? 1 : 0;
}

int CQZCamStreamClient::ProcessRecvData(int received) {
  struct Steps : FrameRecordHook {
    CQZCamStreamClient* client;
    void OnCompleteRecord(BYTE* record, size_t length, const _FRAME_HEAD& head) override {
      if (client->m_bMontion && client->m_bRecord) client->BeginMontion(head.byMotion, head.byKeyFrame);
      client->WaitForRecordEvent();
    }
  } steps;
  steps.client = this;
  FrameRingView ring = RingViewOf(m_pRing, m_nSlotCount, m_nSlotSize, m_nWriteSlot, m_nRecvLen, m_nReadSlot,
                                  m_nFrameCount, m_bReceiveData, m_csClient);
  return SplitReceivedBytes(ring, CamSplitterRules(), &steps, received);
}
