// The camera client's receive side, on the receive thread: ReceiveData takes
// what the socket has into the frame ring and hands it to ProcessRecvData,
// the splitter. Every complete record passes the motion step and the
// recording hand-off before it is published to the decode thread.
#include "QZCamStreamClient.h"
#include "client/AtomicField.h"
#include "live/LiveClientCommon.h"
#include "wire/FrameSplitter.h"

// The camera never reconnects: a loss is reported and the thread ends.
int CQZCamStreamClient::ReceiveData() {
  const int r = LiveClientCommon::ReceiveStep(*this);
  if (r == SPLIT_LOST || r == SPLIT_STREAM_ERROR) {
    ServerException();
    return 0;
  }
  return r == SPLIT_CONTINUE ? 1 : 0;
}

// The motion step runs while motion mode and the record flag are both set;
// the hand-off is asked for every record and signals the record-idle event
// itself when no recording is wanted.
int CQZCamStreamClient::ProcessRecvData(int received) {
  FrameRecordSteps steps([this](BYTE* record, size_t length, const _FRAME_HEAD& head) {
    if (LoadShared(m_bMontion) && LoadShared(m_bRecord)) BeginMontion(head.byMotion, head.byKeyFrame);
    HandOffRecord(record, length, head);
  });
  return SplitReceivedBytes(FrameRingView::Of(*this), CamSplitterRules(), &steps, received);
}
