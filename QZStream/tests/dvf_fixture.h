// Recording files made by hand for the playback tests: a head with chosen
// fields, any records (good or lying), and a cut at any byte. The project's
// own writer makes the good files; this one makes the files it never would.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "wire/FileHead.h"
#include "wire/WireRecords.h"
#include "dvrsim/records.h"
#include "record_fixture.h"

namespace dvftest {

struct DvfSpec {
  WORD width = 352;
  WORD height = 288;
  BYTE codecType = 1;  // H.264
  BYTE version = FRAME_HEAD_VERSION;
  DWORD duration = 0;
  dvrsim::Records records;
  size_t cutAt = SIZE_MAX;  // the file ends at this byte (head included)
};

inline std::vector<BYTE> DvfBytes(const DvfSpec& spec) {
  auto head = std::make_unique<_FILE_HEAD>();
  *head = _FILE_HEAD{};
  head->byMark0 = 1;
  head->byVersion = spec.version;
  head->wWidth = spec.width;
  head->wHeight = spec.height;
  head->dwDuration = spec.duration;
  head->byCodecType = spec.codecType;
  std::vector<BYTE> bytes(FILE_HEAD_SIZE);
  EncodeFileHead(*head, bytes.data());
  for (const dvrsim::Record& r : spec.records) dvrsim::AppendRecordBytes(r, FRAME_HEAD_SIZE, &bytes);
  if (spec.cutAt < bytes.size()) bytes.resize(spec.cutAt);
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A record with a chosen head; the length field is the payload's size unless
// `length` says otherwise.
inline dvrsim::Record MakeRecord(BYTE kind, DWORD timeStamp, std::vector<BYTE> payload, DWORD length = UINT32_MAX,
                                 DWORD dateTime = 0, WORD ms = 0) {
  dvrsim::Record r;
  r.head = _FRAME_HEAD{};
  r.head.byKind = kind;
  r.head.dwTimeStamp = timeStamp;
  r.head.dwLength = length == UINT32_MAX ? static_cast<DWORD>(payload.size()) : length;
  r.head.dwDateTime = dateTime;
  r.head.wMilliSecond = ms;
  r.payload = std::move(payload);
  return r;
}

using TempDir = rectest::TempDir;

}  // namespace dvftest
