/*
 * Builds the frame records a simulated DVR sends: numbered pattern payloads with a CRC for
 * scripted records, pictures cut from raw H.264 or MPEG-4 part 2 streams, and records read back
 * from recording files. The video cutter walks a stream's start codes and asks a per-codec
 * classifier what each one means. It groups the bytes into one unit per picture, then stamps the
 * units at a fixed interval, each followed by an optional audio record. AppendRecordBytes puts
 * records back on the wire with the head size the caller picks.
 */
#include "dvrsim/records.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "wire/FileHead.h"

namespace dvrsim {

// Bitwise CRC-32, lowest bit first, starting from all ones and inverted at the end; 0u - (c & 1u)
// is all ones only when the low bit is set, so the polynomial is XORed in just for those bits.
uint32_t Crc32(const BYTE* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The buffer has at least 8 bytes so both 32-bit fields can be written even for a short payload,
// and is then cut back to `length`. With length 5 the payload is the 4 bytes of seq and the first
// byte of a zero CRC field. Bytes from offset 8 are seq*131 + i*7 + (i>>8) kept to 8 bits, e.g.
// seq 1 at i 8 gives 187.
std::vector<BYTE> PatternPayload(uint32_t seq, size_t length) {
  std::vector<BYTE> p(std::max<size_t>(length, 8));
  for (size_t i = 8; i < length; ++i) p[i] = static_cast<BYTE>(seq * 131 + i * 7 + (i >> 8));
  wire::PutU32(p.data(), seq);
  wire::PutU32(p.data() + 4, length > 8 ? Crc32(p.data() + 8, length - 8) : 0);
  p.resize(length);
  return p;
}

bool CheckPatternPayload(uint32_t seq, const BYTE* payload, size_t length) {
  std::vector<BYTE> want = PatternPayload(seq, length);
  return std::equal(want.begin(), want.end(), payload);
}

Record PatternRecord(uint32_t seq, BYTE kind, bool key, size_t length, BYTE streamId) {
  Record r{};
  r.head.byKind = kind;
  r.head.byKeyFrame = key ? 1 : 0;
  r.head.dwTimeStamp = seq;
  r.head.dwLength = static_cast<DWORD>(length);
  // Minute and second come from seq, so seq 61 gives 00:01:01; the hour stays 0 and the clock
  // wraps every 3600 records.
  r.head.dwDateTime = PackDateTime({2026, 1, 1, 0, static_cast<int>(seq / 60 % 60), static_cast<int>(seq % 60)});
  r.head.byStreamId = streamId;
  r.payload = PatternPayload(seq, length);
  return r;
}

namespace {

// Start of the next start code (00 00 01) at or after `from`, or size.
size_t FindStartCode(const std::vector<BYTE>& b, size_t from) {
  for (size_t i = from; i + 3 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
  }
  return b.size();
}

// Adds to the time of day only and wraps past midnight without touching the date: 23:59:59 plus 2
// seconds gives 00:00:01 on the same day.
_PACKED_DATE_TIME AddSeconds(_PACKED_DATE_TIME t, DWORD seconds) {
  DWORD s = static_cast<DWORD>(t.nSecond) + 60u * (static_cast<DWORD>(t.nMinute) + 60u * static_cast<DWORD>(t.nHour)) +
            seconds;
  t.nSecond = static_cast<int>(s % 60);
  t.nMinute = static_cast<int>(s / 60 % 60);
  t.nHour = static_cast<int>(s / 3600 % 24);
  return t;
}

}  // namespace

// What one start code of a video elementary stream says.
struct StartCode {
  bool startsUnit;  // begins a new picture once the current one has its picture data
  bool picture;     // picture data (a slice, a VOP)
  bool key;         // a picture that starts a group of pictures
};
using ClassifyFn = StartCode (*)(const std::vector<BYTE>& b, size_t code);  // `code`: byte after 00 00 01

// `at` is the NAL header byte, and its low five bits are nal_unit_type. Types 1 to 5 are slices,
// and 5, an IDR slice, marks a key picture. SEI, parameter sets and the access unit delimiter (6
// to 9) open a new access unit, as does a slice whose first_mb_in_slice is 0.
StartCode H264Code(const std::vector<BYTE>& b, size_t at) {
  int type = b[at] & 0x1F;
  bool vcl = type >= 1 && type <= 5;
  // first_mb_in_slice is ue(v); its first bit is 1 exactly when it is 0.
  bool firstSlice = vcl && at + 1 < b.size() && (b[at + 1] & 0x80) != 0;
  return {type == 6 || type == 7 || type == 8 || type == 9 || firstSlice, vcl, type == 5};
}

// 0xB6 is the VOP start code. Every start code opens a unit once the current one has a VOP, so
// headers that follow a VOP go with the next VOP's record.
StartCode Mpeg4Code(const std::vector<BYTE>& b, size_t at) {
  bool vop = b[at] == 0xB6;
  // vop_coding_type, the two bits after the start code: 0 for an I-VOP.
  bool intra = vop && at + 1 < b.size() && (b[at + 1] >> 6) == 0;
  return {true, vop, intra};
}

Records SplitVideo(const std::vector<BYTE>& b, const MediaOptions& o, ClassifyFn classify) {
  struct Unit {
    size_t begin = 0, end = 0;
    bool key = false, hasPicture = false;
  };
  // Units partition the stream: each runs from the start code (with the
  // leading zero of a four-byte one) of its first header to the next unit.
  std::vector<Unit> units;
  // Begins at 0, so bytes in front of the first start code and all headers before the first
  // picture belong to the first unit.
  Unit cur;
  for (size_t at = FindStartCode(b, 0); at < b.size(); at = FindStartCode(b, at + 3)) {
    if (at + 3 >= b.size()) break;
    StartCode code = classify(b, at + 3);
    if (code.startsUnit && cur.hasPicture) {
      // A zero in front of 00 00 01 is taken as the first byte of a four-byte start code and moves
      // into the new unit.
      size_t begin = (at > 0 && b[at - 1] == 0) ? at - 1 : at;
      cur.end = begin;
      units.push_back(cur);
      cur = Unit();
      cur.begin = begin;
    }
    cur.hasPicture = cur.hasPicture || code.picture;
    cur.key = cur.key || code.key;
  }
  // A tail with headers but no picture data is dropped; a stream with no picture yields no record
  // at all.
  if (cur.hasPicture) {
    cur.end = b.size();
    units.push_back(cur);
  }
  Records out;
  DWORD ts = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    Record v{};
    v.head.byKind = FRAME_KIND_VIDEO;
    v.head.byKeyFrame = units[i].key ? 1 : 0;
    v.head.dwTimeStamp = ts;
    // With a 40 ms interval the 27th unit has ts 1040, which is one second past the start time
    // plus 40 ms.
    v.head.dwDateTime = PackDateTime(AddSeconds(o.start, ts / 1000));
    v.head.wMilliSecond = static_cast<WORD>(ts % 1000);
    v.head.byStreamId = o.streamId;
    v.payload.assign(b.begin() + static_cast<std::ptrdiff_t>(units[i].begin),
                     b.begin() + static_cast<std::ptrdiff_t>(units[i].end));
    v.head.dwLength = static_cast<DWORD>(v.payload.size());
    out.push_back(v);
    if (o.audioLength > 0) {
      // The audio record copies the video head, so it shares its time stamp, date, time and stream
      // id.
      Record a = v;
      a.head.byKind = FRAME_KIND_AUDIO;
      a.head.byKeyFrame = 0;
      a.payload.assign(o.audioLength, o.audioFill);
      a.head.dwLength = static_cast<DWORD>(o.audioLength);
      out.push_back(a);
    }
    ts += o.frameIntervalMs;
  }
  return out;
}

namespace {

bool ReadFile(const std::string& path, std::vector<BYTE>* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

Records SplitH264(const std::vector<BYTE>& annexB, const MediaOptions& options) {
  return SplitVideo(annexB, options, H264Code);
}

Records SplitMpeg4(const std::vector<BYTE>& stream, const MediaOptions& options) {
  return SplitVideo(stream, options, Mpeg4Code);
}

Records LoadH264(const std::string& path, const MediaOptions& options, std::string* error) {
  std::vector<BYTE> bytes;
  if (!ReadFile(path, &bytes, error)) return {};
  Records r = SplitH264(bytes, options);
  if (r.empty() && error) *error = path + " holds no H.264 picture";
  return r;
}

Records LoadMpeg4(const std::string& path, const MediaOptions& options, std::string* error) {
  std::vector<BYTE> bytes;
  if (!ReadFile(path, &bytes, error)) return {};
  Records r = SplitMpeg4(bytes, options);
  if (r.empty() && error) *error = path + " holds no MPEG-4 picture";
  return r;
}

Records LoadRecordingFile(const std::string& path, std::string* error) {
  std::vector<BYTE> bytes;
  if (!ReadFile(path, &bytes, error)) return {};
  if (bytes.size() < FILE_HEAD_SIZE) {
    if (error) *error = path + " is shorter than a file head";
    return {};
  }
  // The records of a recording have 18-byte heads whatever its version
  // byte: the writers store a 16-byte head in the 18-byte form.
  const size_t h = FRAME_HEAD_SIZE;
  Records out;
  size_t at = FILE_HEAD_SIZE;
  while (at + h <= bytes.size()) {
    Record r{};
    r.head = DecodeAnyFrameHead(bytes.data() + at, h);
    // Written as a subtraction so a huge dwLength cannot overflow at + h + length, and the loop
    // condition keeps the left side from going below zero. An overrun discards every record read
    // so far.
    if (r.head.dwLength > bytes.size() - at - h) {
      if (error) *error = path + ": record at " + std::to_string(at) + " runs past the end";
      return {};
    }
    r.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + h),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + h + r.head.dwLength));
    out.push_back(std::move(r));
    at += h + out.back().payload.size();
  }
  return out;
}

void AppendRecordBytes(const Record& r, size_t headSize, std::vector<BYTE>* out) {
  // Sized for the largest head, so headSize must not exceed FRAME_HEAD_SIZE.
  BYTE head[FRAME_HEAD_SIZE];
  EncodeAnyFrameHead(r.head, headSize, head);
  out->insert(out->end(), head, head + headSize);
  out->insert(out->end(), r.payload.begin(), r.payload.end());
}

}  // namespace dvrsim
