// What recording tests share, here and in other components' tests that need
// recording files: a temporary save folder, a test clock installed for a
// scope, frame records in the byte form a client hands to its writer, a
// writer that makes a .dvf file from records, and the independent reader.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "WriteDVRFile.h"
#include "WriteQZCamFile.h"
#include "core/clock.h"
#include "core/debug.h"
#include "dvfcheck/dvf_check.h"
#include "dvrsim/records.h"
#include "record/RecordWriterOps.h"

namespace rectest {

class TempDir {
 public:
  TempDir() {
    char dir[] = "/tmp/qzrecord.XXXXXX";
    if (mkdtemp(dir)) path_ = dir;
  }
  ~TempDir() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
      std::filesystem::remove_all(path_, ignored);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The debug sink's texts for the scope.
class DebugLines {
 public:
  DebugLines()
      : previous_(core::SetDebugSink([this](const std::string& text) {
          std::lock_guard<std::mutex> lock(mu_);
          lines_.push_back(text);
        })) {}
  ~DebugLines() { core::SetDebugSink(previous_); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;
  // The texts that hold `part`.
  std::vector<std::string> With(const std::string& part) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l.find(part) != std::string::npos) out.push_back(l);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  core::DebugSink previous_;
};

// Local time = UTC in these tests. 2026-03-02 13:59:50 UTC by default.
constexpr int64_t kDefaultStartMs = 1772459990000;

// Installs a TestClock for the scope.
class ClockScope {
 public:
  explicit ClockScope(int64_t unixMs = kDefaultStartMs, DWORD tick = 100000)
      : clock(tick, unixMs, 0), previous_(core::SetClock(&clock)) {}
  ~ClockScope() { core::SetClock(previous_); }
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;
  core::TestClock clock;

 private:
  core::Clock* previous_;
};

// A record as the ring slot holds it: head of `headSize` bytes and payload.
inline std::vector<BYTE> FrameBytes(const dvrsim::Record& r, size_t headSize = FRAME_HEAD_SIZE) {
  std::vector<BYTE> out;
  dvrsim::AppendRecordBytes(r, headSize, &out);
  return out;
}

inline dvrsim::Record Video(uint32_t seq, bool key, DWORD ts, size_t length = 400) {
  dvrsim::Record r = dvrsim::PatternRecord(seq, FRAME_KIND_VIDEO, key, length);
  r.head.dwTimeStamp = ts;
  return r;
}

inline dvrsim::Record Audio(uint32_t seq, DWORD ts, size_t length = 6144) {
  dvrsim::Record r = dvrsim::PatternRecord(seq, FRAME_KIND_AUDIO, false, length);
  r.head.dwTimeStamp = ts;
  return r;
}

inline RecordStream Cif(qz_codec_id codec = QZ_CODEC_H264, BYTE version = FRAME_HEAD_VERSION) {
  RecordStream s;
  s.width = 352;
  s.height = 288;
  s.codecType = codec;
  s.version = version;
  return s;
}

// Opens a DVR live recording of camera `camera` of server `server` under
// `saveDir` (the clock decides its name); null when it cannot be created.
inline CWriteDVRFile* OpenDvrWriter(const std::string& saveDir, const RecordStream& stream, int camera = 3,
                                    const char* server = "10.0.0.5", HWND wnd = nullptr) {
  auto* w = new CWriteDVRFile(0, camera, server, saveDir.c_str());
  w->SetRecordFileType(RECORD_FILE_REALTIME);
  if (!w->CreateFileW()) {
    delete w;
    return nullptr;
  }
  w->SetMsgWndHandel(wnd);
  w->SetFrameWidth(stream.width);
  w->SetFrameHeigth(stream.height);
  w->SetCodecType(stream.codecType);
  w->SetFileVersion(stream.version);
  w->PreWriteFileHead();
  return w;
}

// Writes `records` into a new closed DVR recording under `saveDir`, moving
// the installed test clock `msPerRecord` after each; the file's path.
inline std::string MakeDvfFile(const std::string& saveDir, const RecordStream& stream,
                               const dvrsim::Records& records, core::TestClock* clock, DWORD msPerRecord = 40) {
  CWriteDVRFile* w = OpenDvrWriter(saveDir, stream);
  if (w == nullptr) return std::string();
  std::string path = w->GetFilePath();
  const size_t h = FrameHeadSizeForVersion(stream.version);
  for (const auto& r : records) {
    std::vector<BYTE> bytes = FrameBytes(r, h);
    w->WriteDataToFile(reinterpret_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    if (clock != nullptr) clock->AdvanceMs(msPerRecord);
  }
  delete w;  // closes the file
  return path;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s;
  core::ReadWholeFile(path, &s);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Every .dvf file below `dir`, sorted.
inline std::vector<std::string> DvfFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->path().extension() == ".dvf") out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace rectest
