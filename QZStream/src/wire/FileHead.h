// The 16,032-byte head of a recording file (.dvf), whose layout the stream
// reply of DVRs and cameras shares, and its key-frame index.
//
// A recording file is the head followed by frame records (18-byte heads and
// their payloads) with no gap and nothing after the last one. Video records
// carry stored time stamps (0 for the file's first video record); every
// audio record has a payload of exactly RECORD_AUDIO_PAYLOAD bytes.
#pragma once

#include <cstddef>

#include "core/compat.h"

constexpr size_t FILE_HEAD_SIZE = 16032;
constexpr size_t KEY_FRAME_INDEX_SIZE = 8;
constexpr int KEY_FRAME_INDEX_COUNT = 2000;

// One index entry: where a key-frame video record's head starts in the file
// and its stored time stamp. An offset of 0 ends the index.
struct _KEY_FRAME_INDEX {
  DWORD dwOffset;     // bytes 0-3
  DWORD dwTimeStamp;  // bytes 4-7, ms
};

struct _FILE_HEAD {
  BYTE byMark0;        // byte 0: 1 in a recording file
  BYTE byMark1;        // byte 1: 0
  BYTE byReserved2;    // byte 2
  BYTE byVersion;      // byte 3: version byte of the recorded stream
  DWORD dwReserved4;   // bytes 4-7
  WORD wWidth;         // bytes 8-9
  WORD wSubWidth;      // bytes 10-11: stream replies only
  WORD wHeight;        // bytes 12-13
  WORD wSubHeight;     // bytes 14-15: stream replies only
  DWORD dwReserved16;  // bytes 16-19
  DWORD dwDuration;    // bytes 20-23: stored time stamp of the last video record
  WORD wReserved24;    // bytes 24-25
  BYTE byCodecType;    // byte 26: qz_codec_id
  BYTE byDeviceType;   // byte 27: stream replies only
  DWORD dwMarkId;      // bytes 28-31: stream replies only
  _KEY_FRAME_INDEX index[KEY_FRAME_INDEX_COUNT];  // from byte 32
};

void EncodeFileHead(const _FILE_HEAD& head, BYTE* out);
// Decodes FILE_HEAD_SIZE bytes; the result is large (16 KB), callers keep it
// off small stacks.
void DecodeFileHead(const BYTE* in, _FILE_HEAD* head);
// Entries before the first one whose offset is 0.
int KeyFrameIndexCount(const _FILE_HEAD& head);

// ---- The head as the byte image a writer keeps and writes ----------------

// Payload bytes of every audio record in a recording file.
constexpr size_t RECORD_AUDIO_PAYLOAD = 1024;
// Least system-tick distance between two key-frame index entries of a file.
constexpr DWORD KEY_FRAME_INDEX_SPACING_MS = 2000;

// Clears FILE_HEAD_SIZE bytes and fills the fields of a recording's head:
// marks 1 and 0, the version byte, the low 16 bits of width and height, the
// codec type; duration 0 and an empty index.
void InitRecordingHead(BYTE* image, BYTE version, DWORD width, DWORD height, BYTE codecType);
void SetHeadDuration(BYTE* image, DWORD duration);
DWORD HeadDuration(const BYTE* image);
// Entry `entry` (0 .. KEY_FRAME_INDEX_COUNT - 1) of the index.
void SetKeyFrameIndexEntry(BYTE* image, int entry, const _KEY_FRAME_INDEX& value);
