// What a simulated DVR or camera sends after its reply: frame records, from a
// script written in code, from a raw H.264 (Annex B) or MPEG-4 part 2 stream
// cut into pictures, or from a recording file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wire/WireRecords.h"

namespace dvrsim {

struct Record {
  _FRAME_HEAD head;  // dwLength is sent as it stands (faults may make it lie)
  std::vector<BYTE> payload;
};
using Records = std::vector<Record>;

// Payload bytes that identify a record: its sequence number, a CRC-32 of the
// bytes behind it and bytes derived from the sequence number. Payloads
// shorter than 8 bytes carry a prefix of that.
std::vector<BYTE> PatternPayload(uint32_t seq, size_t length);
// True when `payload` is PatternPayload(seq, payload size).
bool CheckPatternPayload(uint32_t seq, const BYTE* payload, size_t length);
uint32_t Crc32(const BYTE* p, size_t n);

// A record whose time stamp is its sequence number and whose payload is the
// pattern.
Record PatternRecord(uint32_t seq, BYTE kind, bool key, size_t length, BYTE streamId = 0);

struct MediaOptions {
  DWORD frameIntervalMs = 40;    // 25 fps
  size_t audioLength = 6 * 168;  // one audio record after each picture; 0 for none
  BYTE audioFill = 0xFF;         // G.711 silence; any fill for voice frames
  BYTE streamId = 0;
  _PACKED_DATE_TIME start{2026, 1, 1, 0, 0, 0};
};

// Cuts a raw H.264 Annex B stream into access units, one video record each
// (start codes kept; key frame = the unit holds an IDR slice), with audio
// records between them. Empty with *error set when the file cannot be read or
// holds no picture.
Records LoadH264(const std::string& path, const MediaOptions& options, std::string* error);
Records SplitH264(const std::vector<BYTE>& annexB, const MediaOptions& options);
// The same for an MPEG-4 part 2 elementary stream: one record per VOP with
// the headers before it; key frame = an I-VOP.
Records LoadMpeg4(const std::string& path, const MediaOptions& options, std::string* error);
Records SplitMpeg4(const std::vector<BYTE>& stream, const MediaOptions& options);

// The records of a recording file (18-byte heads, whatever the version byte
// of its head). Empty with *error set on a bad file.
Records LoadRecordingFile(const std::string& path, std::string* error);

// A record as it goes on the wire with heads of `headSize` bytes.
void AppendRecordBytes(const Record& record, size_t headSize, std::vector<BYTE>* out);

}  // namespace dvrsim
