// CACodec: the conversion buffer between 8-bit G.711 bytes and 16-bit PCM.
//
// The process has one for the DVR decode loops (g_pACodec), used by the
// decode thread of the listened screen only; the playback client gets the
// host's; the talk-back capture of CAPlay has its own. No lock of its own.
#pragma once

class CACodec {
 public:
  static constexpr int kMaxSamples = 1024;

  // Copies `count` µ-law bytes (at most kMaxSamples; more are cut) into
  // m_byInput and expands each into one sample of m_sOutput. Returns the
  // number of samples.
  int ExpandMuLaw(const unsigned char* bytes, int count);
  // Compresses the first `count` samples of m_sOutput (at most kMaxSamples)
  // into A-law bytes in m_byInput. Returns the number of bytes.
  int CompressALaw(int count);

  unsigned char m_byInput[1040] = {};   // 8-bit G.711 bytes
  short m_sOutput[kMaxSamples] = {};    // 16-bit PCM
};
