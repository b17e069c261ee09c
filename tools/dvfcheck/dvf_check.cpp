/*
 * Checks a recording file's bytes against the format and collects every problem found into a
 * Report, stopping early only on a head shorter than 16,032 bytes or an unknown record kind.
 * CheckBytes reads the head fields and the key-frame index, walks the records that tile the rest
 * of the file, then checks the duration and each index entry against the records it walked.
 * CheckFile reads a whole file and passes it to CheckBytes, and PayloadOf cuts a record's payload
 * out of that same byte vector using the Report's offsets. CheckPath checks a recording's folders
 * and name against a Layout, on its own and without reading the file.
 */
#include "dvfcheck/dvf_check.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace dvfcheck {
namespace {

// 32 bytes of fixed fields plus 2,000 eight-byte index entries: 32 + 16,000 = 16,032.
constexpr size_t kHeadSize = 16032;
constexpr size_t kRecordHead = 18;
constexpr size_t kIndexAt = 32;
constexpr int kIndexEntries = 2000;
constexpr uint32_t kAudioPayload = 1024;

// Both readers are little-endian: bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

std::string At(uint64_t offset) { return " at " + std::to_string(offset); }

// False when s has fewer than from + n characters, so a short name is rejected before any index
// past its end is read.
bool Digits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace

Report CheckBytes(const std::vector<uint8_t>& f, const Options& options) {
  Report r;
  auto problem = [&r](const std::string& text) { r.problems.push_back(text); };
  if (f.size() < kHeadSize) {
    problem("shorter than the 16,032-byte head: " + std::to_string(f.size()));
    return r;
  }
  const uint8_t* h = f.data();
  if (h[0] != 1 || h[1] != 0) problem("format marks are not 1 and 0");
  if (h[2] != 0 || !AllZero(h + 4, 4) || !AllZero(h + 16, 4) || !AllZero(h + 24, 2)) problem("reserved head bytes");
  if (!AllZero(h + 10, 2) || !AllZero(h + 14, 2) || h[27] != 0 || !AllZero(h + 28, 4)) {
    problem("stream-reply-only head fields are not zero");
  }
  r.version = h[3];
  r.width = U16(h + 8);
  r.height = U16(h + 12);
  r.duration = U32(h + 20);
  r.codecType = h[26];

  // The index: filled from the first entry on, zero after the last one.
  bool ended = false;
  // Entry i lies at 32 + 8i: its offset, then its time. A filled entry after the first empty one
  // is reported but still kept in r.index, so the index checks below also see it.
  for (int i = 0; i < kIndexEntries; ++i) {
    const uint8_t* e = h + kIndexAt + static_cast<size_t>(i) * 8;
    uint32_t off = U32(e), ts = U32(e + 4);
    if (off == 0) {
      ended = true;
      if (ts != 0) problem("index entry " + std::to_string(i) + " has no offset but a time");
      continue;
    }
    if (ended) problem("index entry " + std::to_string(i) + " follows the end of the index");
    r.index.push_back({off, ts});
  }

  // Records tile the file.
  uint64_t at = kHeadSize;
  bool firstVideo = true;
  uint32_t lastVideoTs = 0;
  const uint8_t* groupHead = nullptr;
  while (at < f.size()) {
    // Fewer than 18 bytes left cannot hold a record head. They are only counted here and become a
    // problem below only for a closed file.
    if (f.size() - at < kRecordHead) {
      r.tornBytes = f.size() - at;
      break;
    }
    const uint8_t* p = f.data() + at;
    RecordInfo rec;
    rec.offset = at;
    // Low nibble is the kind and a high nibble of 1 marks a key frame: 0x10 is key video, 0x00
    // other video, 0x01 audio.
    rec.kind = p[0] & 0x0F;
    rec.key = (p[0] >> 4) == 1;
    rec.timeStamp = U32(p + 2);
    rec.length = U32(p + 6);
    rec.head.assign(p, p + kRecordHead);
    // An unknown kind returns at once, without the torn-record, duration and index checks.
    if (rec.kind != 0 && rec.kind != 1) {
      problem("record kind " + std::to_string(rec.kind) + At(at));
      return r;
    }
    // Compared against the bytes left after the head, so the sum never overflows: with 100 bytes
    // left, a payload of at most 82 fits.
    if (rec.length > f.size() - at - kRecordHead) {
      r.tornBytes = f.size() - at;
      break;
    }
    if (r.records.empty() && options.firstRecordKey && !(rec.kind == 0 && rec.key)) {
      problem("the first record is not a key-frame video record");
    }
    if (rec.kind == 1) {
      if (rec.length != kAudioPayload) problem("audio record of " + std::to_string(rec.length) + " bytes" + At(at));
      // A run of audio records starts after any video record, which resets groupHead, or when the
      // 18 head bytes differ from the previous audio record's. Three identical audio heads, a
      // video record, then one audio record make 2 groups.
      if (groupHead == nullptr || !std::equal(groupHead, groupHead + kRecordHead, p)) ++r.audioGroups;
      groupHead = p;
      ++r.audioRecords;
    } else {
      groupHead = nullptr;
      if (firstVideo && rec.timeStamp != 0) problem("the first video record's time is not 0" + At(at));
      firstVideo = false;
      lastVideoTs = rec.timeStamp;
      ++r.videoRecords;
    }
    r.records.push_back(std::move(rec));
    // Read through back() because rec has been moved from.
    at += kRecordHead + r.records.back().length;
  }
  if (r.tornBytes != 0 && options.closed) {
    problem("the last record is cut short: " + std::to_string(r.tornBytes) + " bytes");
  }

  if (options.closed) {
    // A closed file's duration must equal the last video record's time, or 0 when there is no
    // video record.
    if (r.duration != (r.videoRecords ? lastVideoTs : 0)) {
      problem("duration " + std::to_string(r.duration) + " is not the last video time " +
              std::to_string(lastVideoTs));
    }
  } else if (r.duration != 0 || !r.index.empty()) {
    problem("an unclosed file's head is not the one written at creation");
  }

  // Every entry names a key-frame video record with the same time.
  size_t next = 0;
  uint32_t previous = 0;
  // Records are in offset order and next only moves forward, so an entry whose offset falls back
  // never finds its record and is also reported as not a record's start.
  for (const auto& e : r.index) {
    if (e.offset <= previous && previous != 0) problem("index offsets do not grow at " + std::to_string(e.offset));
    previous = e.offset;
    while (next < r.records.size() && r.records[next].offset < e.offset) ++next;
    if (next == r.records.size() || r.records[next].offset != e.offset) {
      problem("index entry at " + std::to_string(e.offset) + " is not a record's start");
      continue;
    }
    const RecordInfo& rec = r.records[next];
    if (rec.kind != 0 || !rec.key) problem("index entry at " + std::to_string(e.offset) + " is not a key frame");
    if (rec.timeStamp != e.timeStamp) {
      problem("index entry at " + std::to_string(e.offset) + " has time " + std::to_string(e.timeStamp) +
              ", the record " + std::to_string(rec.timeStamp));
    }
  }
  return r;
}

Report CheckFile(const std::string& path, const Options& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Report r;
    r.problems.push_back("cannot open " + path);
    return r;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return CheckBytes(bytes, options);
}

// record must come from CheckBytes on this same file, whose walk kept offset + 18 + length within
// the file; the slice relies on that.
std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& file, const RecordInfo& record) {
  const auto from = file.begin() + static_cast<std::ptrdiff_t>(record.offset + kRecordHead);
  return std::vector<uint8_t>(from, from + record.length);
}

std::vector<std::string> CheckPath(const std::string& path, const std::string& saveDir, Layout layout) {
  std::vector<std::string> problems;
  // Compared as real paths: an absolute save folder and a relative file path
  // (or one through a link) may name the same place.
  std::error_code ec;
  std::string root = std::filesystem::weakly_canonical(saveDir, ec).string();
  if (ec) root = saveDir;
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::string file = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) file = path;
  // Matching root plus "/" keeps "/save2/x" from passing as under "/save".
  if (file.compare(0, root.size() + 1, root + "/") != 0) {
    problems.push_back(path + " is not under " + saveDir);
    return problems;
  }
  std::vector<std::string> parts;
  size_t from = root.size() + 1;
  // Everything between root and the last slash becomes folder parts; what follows the last slash
  // is the name.
  for (size_t slash; (slash = file.find('/', from)) != std::string::npos; from = slash + 1) {
    parts.push_back(file.substr(from, slash - from));
  }
  const std::string name = file.substr(from);
  const bool dvr = layout == Layout::kDvr;
  // 20YYMMDD-HHMMSS[-NN].dvf
  const size_t nameSize = dvr ? 22 : 19;
  if (name.size() != nameSize || name.compare(0, 2, "20") != 0 || !Digits(name, 0, 8) || name[8] != '-' ||
      !Digits(name, 9, 6) || name.compare(nameSize - 4, 4, ".dvf") != 0 || (dvr && name[15] != '-')) {
    problems.push_back("name " + name + " is not of the form 20YYMMDD-HHMMSS" + (dvr ? "-NN" : "") + ".dvf");
    return problems;
  }
  const size_t levels = dvr ? 4 : 2;  // server, date[, camera, sub-folder]
  // A DVR file may also sit directly in its camera folder, with no sub-folder: 3 levels instead of
  // 4.
  if (parts.size() != levels && !(dvr && parts.size() == 3)) {
    problems.push_back(path + " has " + std::to_string(parts.size()) + " folder levels below the save folder");
    return problems;
  }
  if (parts[0].empty() || parts[0] == "." || parts[0] == "..") problems.push_back("server level " + parts[0]);
  if (parts[1] != name.substr(0, 8)) problems.push_back("date folder " + parts[1] + " for the name " + name);
  if (dvr) {
    const std::string& camera = parts[2];
    // The folder must start with "camera " followed by the name's two camera digits: a name ending
    // "-07.dvf" needs "camera 07".
    if (camera.compare(0, 7, "camera ") != 0 || camera.size() < 9 || camera.compare(7, 2, name.substr(16, 2)) != 0) {
      problems.push_back("camera folder " + camera + " for the name " + name);
    }
    if (parts.size() == 4 && parts[3] != "Realtime file" && parts[3] != "Remote file") {
      problems.push_back("sub-folder " + parts[3]);
    }
  }
  return problems;
}

}  // namespace dvfcheck
