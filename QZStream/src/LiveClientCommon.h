// What the DVR and the camera live clients do alike with the members that
// each of them holds (ring, owned objects, threads and events).
#pragma once

struct LiveClientCommon {
  // The reset both InitData steps share: no render, decoder, writer or ring
  // (nothing is freed), empty ring indexes, recording latches clear, the
  // viewing right granted, no threads or events.
  template <class Client>
  static void ResetData(Client& c) {
    c.m_pVideoRender = nullptr;
    c.m_pDecoder = nullptr;
    c.m_pWriteFile = nullptr;
    c.m_pRing = nullptr;
    c.m_nWriteSlot = 0;
    c.m_nRecvLen = 0;
    c.m_nReadSlot = 0;
    c.m_nFrameCount = 0;
    c.m_dwLastTimeStamp = 0;
    c.m_bOclockFlag = 0;
    c.m_bHasBeginRecor = 0;
    c.m_bRecordStarted = 0;
    c.m_bViewRight = 1;
    c.m_hDecodeThread = nullptr;
    c.m_hRecvThread = nullptr;
    c.m_hDecodeStop = nullptr;
    c.m_hRecvStop = nullptr;
    c.m_hDecodeDone = nullptr;
    c.m_hRecvDone = nullptr;
    c.m_hRecordWanted = nullptr;
    c.m_hRecordIdle = nullptr;
  }
};
