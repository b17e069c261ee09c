/*
 * Round-trips the wire record codecs against fixed byte layouts: new and old frame heads, the
 * packed date-time, client requests, the login verdict, stream reply sizes by device type, and the
 * file head with its key-frame index. Encoded pre-fills each output with 0xEE, so a byte the
 * encoder leaves unwritten shows up as a mismatch. Every multi-byte field in the expected bytes is
 * little-endian. Decoders are checked by reading back what was encoded, or by decoding hand-built
 * bytes.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wire/FileHead.h"
#include "wire/WireRecords.h"

namespace {

using Bytes = std::vector<BYTE>;

// N is the record's encoded size. The 0xEE fill means any byte the encoder skips will differ from
// the zero or field bytes the tests expect.
template <size_t N, class R, class F>
Bytes Encoded(const R& record, F encode) {
  Bytes out(N, 0xEE);
  encode(record, out.data());
  return out;
}

TEST(WireRecords, FrameHeadsSitAtTheirOffsets) {
  // The new 18-byte head puts the timestamp at bytes 2–5, the length at 6–9, the date-time at
  // 10–13, the milliseconds at 14–15, the stream id at 16 and a zero at 17.
  _FRAME_HEAD h{FRAME_KIND_VIDEO, 1, 1, 0x04030201u, 0x0000A0B0u, 0x11223344u, 0x0999, 1, 0};
  Bytes want = {0x10, 0x01, 0x01, 0x02, 0x03, 0x04, 0xB0, 0xA0, 0x00, 0x00,
                0x44, 0x33, 0x22, 0x11, 0x99, 0x09, 0x01, 0x00};
  Bytes got = Encoded<FRAME_HEAD_SIZE>(h, EncodeFrameHead);
  EXPECT_EQ(got, want);
  _FRAME_HEAD back = DecodeFrameHead(got.data());
  EXPECT_EQ(back.byKeyFrame, 1);
  EXPECT_EQ(back.dwLength, 0xA0B0u);
  EXPECT_EQ(back.dwDateTime, 0x11223344u);
  EXPECT_EQ(back.byStreamId, 1);

  // Old heads: u16 length at byte 6, date-time at 8, always stream 0.
  Bytes old = {0x11, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x34, 0x12, 0x44, 0x33, 0x22, 0x11, 0x99, 0x09, 0xFF, 0xFF};
  _FRAME_HEAD any = DecodeAnyFrameHead(old.data(), FrameHeadSizeForVersion(103));
  EXPECT_EQ(any.byKind, FRAME_KIND_AUDIO);
  EXPECT_EQ(any.byKeyFrame, 1);
  EXPECT_EQ(any.byMotion, 0);
  EXPECT_EQ(any.dwTimeStamp, 0x04030201u);
  EXPECT_EQ(any.dwLength, 0x1234u);
  EXPECT_EQ(any.dwDateTime, 0x11223344u);
  EXPECT_EQ(any.wMilliSecond, 0x0999);
  EXPECT_EQ(any.byStreamId, 0);
  // The encoder writes zeros at byte 1 and bytes 14–15, so those bytes are cleared in the input
  // before the comparison; the rest round-trips unchanged.
  Bytes reencoded(OLD_FRAME_HEAD_SIZE);
  EncodeAnyFrameHead(any, OLD_FRAME_HEAD_SIZE, reencoded.data());
  old[1] = old[14] = old[15] = 0;
  EXPECT_EQ(reencoded, old);
  // Version 103 selects the old head size and version 104 selects FRAME_HEAD_SIZE.
  EXPECT_EQ(FrameHeadSizeForVersion(104), FRAME_HEAD_SIZE);
}

// The bits hold year − 2000 in 0–5, month in 6–9, day in 10–14, hour in 15–19, minute in 20–25 and
// second in 26–31. For example, 2000-01-01 00:00:00 packs to 0 | 1<<6 | 1<<10 = 0x440, and 2063
// fills the 6 year bits with 63.
TEST(WireRecords, PackedDateTimeKeepsEachFieldInItsBits) {
  struct Case {
    _PACKED_DATE_TIME t;
    DWORD packed;
  } cases[] = {
      {{2000, 1, 1, 0, 0, 0}, 0x00000440u},
      {{2026, 12, 15, 15, 23, 26}, (26u) | (12u << 6) | (15u << 10) | (15u << 15) | (23u << 20) | (26u << 26)},
      {{2063, 12, 31, 23, 59, 59}, 63u | (12u << 6) | (31u << 10) | (23u << 15) | (59u << 20) | (59u << 26)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackDateTime(c.t), c.packed);
    _PACKED_DATE_TIME u = UnpackDateTime(c.packed);
    EXPECT_EQ(std::vector<int>({u.nYear, u.nMonth, u.nDay, u.nHour, u.nMinute, u.nSecond}),
              std::vector<int>({c.t.nYear, c.t.nMonth, c.t.nDay, c.t.nHour, c.t.nMinute, c.t.nSecond}));
  }
}

TEST(WireRecords, ClientMessagesAreByteExact) {
  // Only the id's low 16 bits (0x2345) appear, written at both byte 2 and byte 4. The second
  // argument shows up at bytes 6 and 8.
  EXPECT_EQ(Encoded<STREAM_REQUEST_SIZE>(MakeDvrStreamRequest(0x12345, 1), EncodeStreamRequest),
            Bytes({0, 0, 0x45, 0x23, 0x45, 0x23, 0x01, 0x00, 1, 0, 0, 0}));
  EXPECT_EQ(Encoded<STREAM_REQUEST_SIZE>(MakeCamStreamRequest(7), EncodeStreamRequest),
            Bytes({0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Encoded<STREAM_SWITCH_SIZE>(MakeStreamSwitch(1), EncodeStreamSwitch), Bytes({11, 0, 1, 0, 6, 0}));

  // Camera 2 is stored as 5 at byte 4, read back below as dwCameraIdPlus3. The path fills a
  // 64-byte field from byte 12, padded with zeros.
  Bytes file = Encoded<FILE_REQUEST_SIZE>(MakeFileRequest(2, "d:\\rec\\1.dvf"), EncodeFileRequest);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), Bytes({3, 0, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 24), "d:\\rec\\1.dvf");
  EXPECT_EQ(Bytes(file.begin() + 24, file.end()), Bytes(52, 0));
  std::string longPath(100, 'p');
  // A 100-byte path is cut to the field's 64 bytes, with no terminating zero.
  file = Encoded<FILE_REQUEST_SIZE>(MakeFileRequest(2, longPath.c_str()), EncodeFileRequest);
  EXPECT_EQ(std::string(file.begin() + 12, file.end()), std::string(64, 'p'));
  EXPECT_EQ(DecodeFileRequest(file.data()).dwCameraIdPlus3, 5u);

  // Byte 4 holds 30, equal to the record's size of 6 + 16 + 8 bytes. The user field (16 bytes from
  // byte 6) and the password field (8 bytes from byte 22) are each truncated to fit.
  Bytes login = Encoded<LOGIN_INFO_SIZE>(MakeLoginInfo("abcdefghijklmnopqrst", "secret-password"), EncodeLoginInfo);
  EXPECT_EQ(Bytes(login.begin(), login.begin() + 6), Bytes({0, 0, 0, 0, 30, 0}));
  EXPECT_EQ(std::string(login.begin() + 6, login.begin() + 22), "abcdefghijklmnop");
  EXPECT_EQ(std::string(login.begin() + 22, login.end()), "secret-p");
  // A null password leaves its 8 bytes zero, and a short user name is zero-padded.
  login = Encoded<LOGIN_INFO_SIZE>(MakeLoginInfo("ab", nullptr), EncodeLoginInfo);
  EXPECT_EQ(Bytes(login.begin() + 6, login.end()), Bytes({'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(DecodeLoginInfo(login.data()).szUser, 2), "ab");
}

// A reply is accepted only when it is at least 7 bytes long, is not null, and has byte 6 equal to
// exactly 1.
TEST(WireRecords, LoginVerdictNeedsByteSixEqualToOne) {
  BYTE reply[8] = {0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_TRUE(LoginAccepted(reply, 7));
  EXPECT_TRUE(LoginAccepted(reply, 8));
  EXPECT_FALSE(LoginAccepted(reply, 6));
  EXPECT_FALSE(LoginAccepted(nullptr, 8));
  reply[6] = 2;
  EXPECT_FALSE(LoginAccepted(reply, 8));
}

// The reply carries the version at byte 3, the main width and height at 8 and 12, the sub width
// and height at 10 and 14, the codec at 26, the device type at 27 and the mark id at 28–31.
TEST(WireRecords, ReplySizesFollowTheDeviceType) {
  Bytes reply(STREAM_REPLY_SIZE, 0);
  reply[3] = 103;
  wire::PutU16(&reply[8], 704);
  wire::PutU16(&reply[10], 352);
  wire::PutU16(&reply[12], 576);
  wire::PutU16(&reply[14], 288);
  reply[26] = 1;
  wire::PutU32(&reply[28], 0xCAFEF00Du);
  // The cases bracket each dual-stream range: 16/29, 61/159 and 161/169 are dual, while their
  // neighbours 15, 30, 60, 160 and 170 are not. For a device that is not dual, StreamSizesOf
  // reports the main size for both streams.
  struct Case {
    BYTE device;
    bool dual;
  } cases[] = {{15, false}, {16, true},  {29, true},  {30, false}, {60, false}, {61, true},
               {159, true}, {160, false}, {161, true}, {169, true}, {170, false}};
  for (const Case& c : cases) {
    reply[27] = c.device;
    _STREAM_REPLY_INFO info = DecodeStreamReply(reply.data());
    EXPECT_EQ(info.byVersion, 103);
    EXPECT_EQ(info.byCodecType, 1);
    EXPECT_EQ(info.dwMarkId, 0xCAFEF00Du);
    EXPECT_EQ(IsDualStreamDevice(c.device), c.dual) << int(c.device);
    DWORD w[2], h[2];
    StreamSizesOf(info, w, h);
    EXPECT_EQ(w[0], 704u);
    EXPECT_EQ(h[0], 576u);
    EXPECT_EQ(w[1], c.dual ? 352u : 704u) << int(c.device);
    EXPECT_EQ(h[1], c.dual ? 288u : 576u) << int(c.device);
  }
}

TEST(WireRecords, FileHeadLaysOutFieldsAndIndex) {
  // The head is built on the heap. The memset zeros the whole struct, padding included, so the
  // memcmp after decoding compares only meaningful bytes.
  auto head = std::make_unique<_FILE_HEAD>();
  std::memset(head.get(), 0, sizeof *head);
  head->byMark0 = 1;
  head->byVersion = 104;
  head->wWidth = 1920;
  head->wHeight = 1080;
  head->dwDuration = 0x01020304u;
  head->byCodecType = 1;
  // Each index entry takes 8 bytes from byte 32. The first word sits at the entry's offset and the
  // second at offset + 4, as bytes 40 and 44 show for index[1].
  head->index[0] = {16032, 0};
  head->index[1] = {0x00ABCDEFu, 2500};
  Bytes out(FILE_HEAD_SIZE, 0xEE);
  EncodeFileHead(*head, out.data());
  Bytes want(FILE_HEAD_SIZE, 0);
  want[0] = 1;
  want[3] = 104;
  want[8] = 0x80, want[9] = 0x07;    // 1920
  want[12] = 0x38, want[13] = 0x04;  // 1080
  want[20] = 4, want[21] = 3, want[22] = 2, want[23] = 1;
  want[26] = 1;
  want[32] = 0xA0, want[33] = 0x3E;  // 16032
  want[40] = 0xEF, want[41] = 0xCD, want[42] = 0xAB;
  want[44] = 0xC4, want[45] = 0x09;  // 2500
  EXPECT_EQ(out, want);
  auto back = std::make_unique<_FILE_HEAD>();
  DecodeFileHead(out.data(), back.get());
  EXPECT_EQ(std::memcmp(back.get(), head.get(), sizeof *head), 0);
  // The count is 2 with two set entries followed by zeros, even though index[0] has 0 as its
  // second field. With every entry set, it reaches KEY_FRAME_INDEX_COUNT.
  EXPECT_EQ(KeyFrameIndexCount(*back), 2);
  for (auto& e : back->index) e = {1, 1};
  EXPECT_EQ(KeyFrameIndexCount(*back), KEY_FRAME_INDEX_COUNT);
}

}  // namespace
