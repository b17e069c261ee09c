// The DVR client's receive side, on the receive thread: ReceiveData takes
// what the socket has into the frame ring and hands it to ProcessRecvData,
// the splitter. Every complete record passes the recording hand-off before
// it is published to the decode thread.
#include "Mp4StreamClient.h"
#include "client/AtomicField.h"
#include "live/LiveClientCommon.h"
#include "wire/FrameSplitter.h"

// A lost connection or a record that can never fit a slot takes the
// reconnect path, whose result ends or continues the receive thread.
int CMp4StreamClient::ReceiveData() {
  const int r = LiveClientCommon::ReceiveStep(*this);
  if (r == SPLIT_LOST || r == SPLIT_STREAM_ERROR) return ServerException();
  return r == SPLIT_CONTINUE ? 1 : 0;
}

// 1 to go on, 0 when the receive flag was found clear, -1 for a record that
// can never fit a slot. The hand-off is asked for every record and signals
// the record-idle event itself when no recording is wanted.
int CMp4StreamClient::ProcessRecvData(int received) {
  FrameRecordSteps steps(
      [this](BYTE* record, size_t length, const _FRAME_HEAD& head) { HandOffRecord(record, length, head); });
  return SplitReceivedBytes(FrameRingView::Of(*this), DvrSplitterRules(m_byFileVersion, LoadShared(m_nScreenID)),
                            &steps, received);
}
