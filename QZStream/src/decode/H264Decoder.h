// The H.264 decoder adapter: FFmpeg's libavcodec decodes, the adapter packs
// each decoded picture into its own YUY2 output picture of the size given to
// Open.
//
// Sizes: width and height from 1 to 4096, width even. A stream whose pictures
// differ in size from the opened size is packed over the overlap of the two
// (top left); the rest of the output is black (Y 0, U and V 128). Pictures in
// 4:2:0 are packed directly; other pixel formats are converted by libswscale
// without filtering. A failed Resize leaves the decoder unusable: Decode then
// returns -1 until a successful Open or Resize.
#pragma once

#include <cstdint>

#include "decode/VideoDecoder.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CH264Decoder : public CVideoDecoder {
 public:
  static constexpr int kMaxSize = 4096;

  CH264Decoder();
  ~CH264Decoder() override;

  int Decode(unsigned char* data, int length, unsigned char** picture) override;
  int Resize(int width, int height) override;
  bool Open(int width, int height) override;

 private:
  static bool IsValidSize(int width, int height);
  // Makes and opens a new codec context for the size; false on failure.
  bool OpenCodec(int width, int height);
  // Frees the codec context, under the decoder lock.
  void CloseCodec();
  // (Re)allocates the output picture for the stored size, all black.
  bool MakeOutPicture();
  void FreeOutPicture();
  // Packs the decoded frame into the output picture; false when its format
  // cannot be converted.
  bool PackFrame();

  AVCodecContext* m_pCodecCtx = nullptr;  // owned
  AVFrame* m_pFrame = nullptr;            // receives each decoded picture; owned
  AVFrame* m_pOutPicture = nullptr;       // YUY2, one buffer of width x height x 2 bytes; owned
  const AVCodec* m_pCodec = nullptr;      // not owned
  int m_nHeight = 0;
  int m_nWidth = 0;

  AVPacket* m_pPacket = nullptr;          // owned
  uint8_t* m_pPacketBuffer = nullptr;     // payload copy with zero padding behind it; owned
  unsigned int m_nPacketBufferSize = 0;
  SwsContext* m_pSwsCtx = nullptr;        // for pictures not in 4:2:0; owned
  AVFrame* m_pConvFrame = nullptr;        // their YUY2 conversion before the copy; owned
  int m_nPackedWidth = 0;                 // the overlap that the last picture covered
  int m_nPackedHeight = 0;
  bool m_bReady = false;                  // opened, and no Resize failed since
};
