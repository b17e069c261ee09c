// dvfcheck: an independent reader of recording files (.dvf), written from
// the file format alone and sharing no code with the library's writers, so
// that a fault of theirs cannot hide in a reader that makes the same one.
//
// A file is a 16,032-byte head (marks 1 and 0, version byte, width and
// height, duration, codec type, a 2,000-entry key-frame index) followed by
// 18-byte-head frame records with no gap and nothing after the last one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvfcheck {

struct Options {
  // The writer closed the file: the duration and the index are final. A file
  // whose writer died keeps the head written at creation (duration 0, empty
  // index), and its last record may be cut short.
  bool closed = true;
  // The first record is a key-frame video record (files of the clients).
  bool firstRecordKey = false;
};

struct RecordInfo {
  uint64_t offset = 0;   // of the head
  int kind = 0;          // 0 video, 1 audio
  bool key = false;
  uint32_t timeStamp = 0;
  uint32_t length = 0;   // payload bytes
  std::vector<uint8_t> head;  // the 18 head bytes
};

struct Report {
  std::vector<std::string> problems;  // empty for a good file
  uint8_t version = 0;
  uint16_t width = 0, height = 0;
  uint8_t codecType = 0;
  uint32_t duration = 0;
  struct IndexEntry {
    uint32_t offset, timeStamp;
  };
  std::vector<IndexEntry> index;  // the filled entries
  std::vector<RecordInfo> records;
  size_t videoRecords = 0, audioRecords = 0;
  size_t audioGroups = 0;  // runs of audio records sharing one head
  uint64_t tornBytes = 0;  // bytes of a cut-short last record (unclosed files)
  bool ok() const { return problems.empty(); }
};

Report CheckBytes(const std::vector<uint8_t>& file, const Options& options);
Report CheckFile(const std::string& path, const Options& options);

// The payload of a record of `report` as it lies in `file`.
std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& file, const RecordInfo& record);

enum class Layout {
  kDvr,     // <save>/<server>/<20YYMMDD>/camera NN/[Realtime file|Remote file]/20YYMMDD-HHMMSS-NN.dvf
  kCamera,  // <save>/<server>/<20YYMMDD>/20YYMMDD-HHMMSS.dvf
};

// Problems with the folders and the name of a recording under `saveDir`:
// the name's form, its date against the date folder, the camera folder
// against the name's digits, one server level.
std::vector<std::string> CheckPath(const std::string& path, const std::string& saveDir, Layout layout);

}  // namespace dvfcheck
