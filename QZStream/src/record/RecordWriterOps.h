// What the two writer classes do alike. CWriteDVRFile and CWriteQZCamFile
// are twins that differ only in their names, folders and writer kind; their
// members forward here, and so does the record control, which also needs
// the parts of a file's life that the virtual operations join together (a
// file closed without its announcement, a frame whose write is reported).
//
// The caller serialises every call on one writer.
#pragma once

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "wire/FileHead.h"
#include "HostMessages.h"
#include "wire/WireRecords.h"
#include "WriteDVRFile.h"
#include "WriteQZCamFile.h"
#include "core/clock.h"
#include "core/debug.h"
#include "core/file.h"
#include "record/RecordFileName.h"

// The stream a file records: its head's sizes, codec type and version byte.
struct RecordStream {
  DWORD width = 0;
  DWORD height = 0;
  qz_codec_id codecType = QZ_CODEC_MPEG4;
  BYTE version = FRAME_HEAD_VERSION;
};

// Sends MSG_RECORD_FILE_CLOSED with `info` to `wnd` (nothing for null); the
// host's handler sees the record, or a copy of it, only during its call.
void AnnounceRecordFile(HWND wnd, const _RECORD_FILE_INFO& info);

inline BYTE WriterKindOf(const CWriteDVRFile&) { return RECORD_WRITER_DVR; }
inline BYTE WriterKindOf(const CWriteQZCamFile&) { return RECORD_WRITER_QZCAM; }
inline RecordNaming NamingOf(const CWriteDVRFile&) { return RecordNaming::kDvr; }
inline RecordNaming NamingOf(const CWriteQZCamFile&) { return RecordNaming::kCamera; }

// Makes and enters the folder `path.folder`: the save folder as its path
// names it (links there are the user's), every level below it made and
// entered without following a link. False, with the reason in `why`, when a
// level cannot be made or is not a folder of its own.
bool OpenRecordFolder(const RecordPath& path, core::Folder* folder, std::string* why);

struct RecordWriterOps {
  // Most audio records that one write call carries.
  static constexpr size_t kAudioBatch = 64;

  template <class W>
  static void Init(W& w, int screenId, int cameraId, const char* server, const char* saveDir) {
    w.m_nScreenID = screenId;
    w.m_nCameraID = cameraId;
    w.m_nRecordFileType = RECORD_FILE_NONE;
    w.m_nCodecType = QZ_CODEC_MPEG4;
    ResetFile(w);
    if (server != nullptr) w.SetServerIP(server);
    if (saveDir != nullptr) w.SetRecordSaveDir(saveDir);
  }

  // The per-file state of an idle writer.
  template <class W>
  static void ResetFile(W& w) {
    w.m_nKeyFrameCount = 0;
    w.m_bStarted = 0;
    w.m_dwPrevTimeStamp = 0;
    w.m_dwFileOffset = 0;
    w.m_dwLastIndexTick = 0;
    w.m_bWaitKeyFrame = 0;
    std::memset(w.m_FileHead, 0, sizeof w.m_FileHead);
  }

  template <class W>
  static bool IsOpen(const W& w) {
    return w.m_hFile.IsOpen();
  }
  template <class W>
  static DWORD FileOffset(const W& w) {
    return w.m_dwFileOffset;
  }
  // The open file's path no longer names it: it or a folder above it was
  // renamed or removed.
  template <class W>
  static bool Moved(const W& w) {
    return w.m_hFile.IsOpen() && !w.m_hFile.IsAt(w.m_szFilePath);
  }
  // The open file holds its head and no record yet, and lies where a writer
  // of `cameraId`, `server` and `saveDir` would create the next one.
  template <class W>
  static bool Unrecorded(const W& w, int cameraId, const char* server, const char* saveDir) {
    return w.m_hFile.IsOpen() && w.m_dwFileOffset == FILE_HEAD_SIZE && w.m_hFile.IsAt(w.m_szFilePath) &&
           w.m_nCameraID == cameraId && std::strcmp(w.m_szServerIP, server != nullptr ? server : "") == 0 &&
           std::strcmp(w.m_szRecordSaveDir, saveDir != nullptr ? saveDir : "") == 0;
  }
  template <class W>
  static bool SameStream(const W& w, const RecordStream& s) {
    return w.m_dwFrameWidth == s.width && w.m_dwFrameHeight == s.height && w.m_nCodecType == s.codecType &&
           w.m_byFileVersion == s.version;
  }
  template <class W>
  static void SetStream(W& w, const RecordStream& s) {
    w.m_dwFrameWidth = s.width;
    w.m_dwFrameHeight = s.height;
    w.m_nCodecType = s.codecType;
    w.m_byFileVersion = s.version;
  }

  // The folder (created) and the full path of the next file, as asked for:
  // a name taken by then gives way to the next free second's at creation.
  template <class W>
  static int GetFileName(W& w, char* path) {
    if (path == nullptr) return 0;
    core::Folder folder;
    return PrepareFile(w, path, &folder, true, core::GetClock().LocalTime()) ? 1 : 0;
  }

  template <class W>
  static int CreateFileW(W& w) {
    return CreateFile(w, true) ? 1 : 0;
  }

  // Creates the next file through its folder's descriptor. `report`: the
  // debug sink hears why it failed.
  template <class W>
  static bool CreateFile(W& w, bool report) {
    w.m_hFile.Close();  // an open file goes without head or message
    std::memset(w.m_szFilePath, 0, sizeof w.m_szFilePath);
    ResetFile(w);
    core::Folder folder;
    core::SystemTime when = core::GetClock().LocalTime();
    if (!PrepareFile(w, w.m_szFilePath, &folder, report, when)) return false;
    // Never overwrites: a name that exists (or a link in its place) gives
    // way to the name of the next second of the same day that is free (the
    // same second twice: the clock set back, a repeated hour of the autumn
    // change, two recordings begun in one second).
    char* name = std::strrchr(w.m_szFilePath, '/') + 1;
    while (!w.m_hFile.OpenAt(folder, name, core::File::Mode::CreateNew)) {
      const int error = errno;
      std::string next;
      if (error == EEXIST && NextSecondOfDay(&when)) next = RecordFileNameAt(NamingOf(w), w.m_nCameraID, when);
      if (!next.empty() && next.size() == std::strlen(name)) {
        std::memcpy(name, next.c_str(), next.size() + 1);
        continue;
      }
      if (report) {
        core::OutputDebugText(std::string("record: cannot create ") + w.m_szFilePath + ": " + std::strerror(error) +
                              "\n");
      }
      return false;
    }
    return true;
  }

  template <class W>
  static void PreWriteFileHead(W& w) {
    InitRecordingHead(w.m_FileHead, w.m_byFileVersion, w.m_dwFrameWidth, w.m_dwFrameHeight,
                      static_cast<BYTE>(w.m_nCodecType));
    w.m_nKeyFrameCount = 0;
    w.m_dwFileOffset = w.WriteFileHead();
  }

  // Writes the head of the file just created (or just given a new stream);
  // false when it did not reach the disk: the file is then removed, and the
  // debug sink hears why when `report` is set.
  template <class W>
  static bool WriteNewHead(W& w, bool report) {
    w.PreWriteFileHead();
    if (w.m_dwFileOffset >= FILE_HEAD_SIZE) return true;
    const int error = errno;
    if (report) {
      core::OutputDebugText(std::string("record: cannot write the head of ") + w.m_szFilePath + ": " +
                            std::strerror(error) + "\n");
    }
    _RECORD_FILE_INFO none;
    FinishFile(w, &none);
    return false;
  }

  template <class W>
  static DWORD WriteFileHead(W& w) {
    if (!w.m_hFile.IsOpen()) return 0;
    w.m_FileHead[0] = 1;
    w.m_FileHead[1] = 0;
    if (w.m_hFile.Seek(0, SEEK_SET) != 0 || !w.m_hFile.Write(w.m_FileHead, FILE_HEAD_SIZE)) {
      // Leaves the position after the last record, where appending goes on.
      w.m_hFile.Seek(w.m_dwFileOffset, SEEK_SET);
      return 0;
    }
    return static_cast<DWORD>(FILE_HEAD_SIZE);
  }

  // Appends one frame record; true when all of it reached the file. A
  // failed write leaves the file as it was before the record.
  template <class W>
  static bool Append(W& w, const BYTE* frame, size_t size) {
    if (frame == nullptr || size == 0 || !w.m_hFile.IsOpen()) return false;
    const size_t h = FrameHeadSizeForVersion(w.m_byFileVersion);
    if (size < h) return false;
    const _FRAME_HEAD head = DecodeAnyFrameHead(frame, h);
    const size_t payload = size - h;
    if (head.dwLength != payload) return false;  // the head and the record disagree
    if (w.m_bWaitKeyFrame && !(head.byKind != FRAME_KIND_AUDIO && head.byKeyFrame == 1)) return false;
    if (w.m_dwFileOffset < FILE_HEAD_SIZE) {
      // The head never reached the disk: records may not go before it.
      w.m_dwFileOffset = w.WriteFileHead();
      w.m_bWaitKeyFrame = w.m_dwFileOffset < FILE_HEAD_SIZE;
      if (w.m_bWaitKeyFrame) return false;
    }
    // The file head of the record: the received one as it is (18 bytes), or
    // a 16-byte head in the 18-byte form.
    BYTE out[FRAME_HEAD_SIZE];
    if (h == FRAME_HEAD_SIZE) {
      std::memcpy(out, frame, FRAME_HEAD_SIZE);
    } else {
      EncodeFrameHead(head, out);
    }
    const bool written = head.byKind == FRAME_KIND_AUDIO ? AppendAudio(w, out, frame + h, payload)
                                                         : AppendVideo(w, head, out, frame + h, payload);
    w.m_bWaitKeyFrame = !written;
    return written;
  }

  // Final head, flushed and closed, and the record that announces it. False
  // (and nothing filled) when no file was open, or when the file is not
  // there to announce: one whose head never reached the disk is removed, one
  // that its path no longer names is only closed. The per-file state is
  // cleared in every case.
  template <class W>
  static bool FinishFile(W& w, _RECORD_FILE_INFO* info) {
    bool announce = false;
    if (w.m_hFile.IsOpen()) {
      const bool headless = w.m_dwFileOffset < FILE_HEAD_SIZE;
      if (headless) {
        if (w.m_hFile.IsAt(w.m_szFilePath)) core::RemoveFile(w.m_szFilePath);
      } else {
        w.WriteFileHead();
        w.m_hFile.DataSync();
      }
      announce = !headless && w.m_hFile.IsAt(w.m_szFilePath);
      w.m_hFile.Close();
    }
    if (announce) {
      std::memset(info, 0, sizeof *info);
      info->byWriterKind = WriterKindOf(w);
      std::memcpy(info->szServer, w.m_szServerIP, sizeof info->szServer);
      std::memcpy(info->szFilePath, w.m_szFilePath, sizeof info->szFilePath);
      info->nCameraId = w.m_nCameraID;
    }
    ResetFile(w);
    return announce;
  }

  template <class W>
  static void CloseFile(W& w) {
    _RECORD_FILE_INFO info;
    if (FinishFile(w, &info)) AnnounceRecordFile(w.m_hMsgWnd, info);
  }

 private:
  // The full path of the next file into `path` (260 bytes), its folder made
  // below the save folder and held open in `folder`.
  template <class W>
  static bool PrepareFile(W& w, char* path, core::Folder* folder, bool report, const core::SystemTime& now) {
    const auto fail = [report](const std::string& why) {
      if (report) core::OutputDebugText("record: " + why + "\n");
      return false;
    };
    if (w.m_nOverLong != 0) {
      return fail(w.m_nOverLong & OVERLONG_SERVER ? "server text longer than 47 bytes"
                                                  : "save directory longer than 63 bytes");
    }
    const std::string server = ServerFolder(NamingOf(w), w.m_szServerIP, w.m_nServerPort);
    if (server.size() > RECORD_SERVER_MAX) return fail("server folder longer than 47 bytes with its port: " + server);
    if (w.m_szRecordSaveDir[0] != '/') {
      return fail(w.m_szRecordSaveDir[0] == 0 ? "no save folder set"
                                              : std::string("save folder not absolute: ") + w.m_szRecordSaveDir);
    }
    RecordPath p;
    if (!BuildRecordPath(NamingOf(w), w.m_szRecordSaveDir, w.m_szServerIP, w.m_nServerPort, w.m_nCameraID,
                         w.m_nRecordFileType, now, &p)) {
      return fail("unknown record file type");
    }
    if (p.folder.size() + p.name.size() > RECORD_PATH_MAX) {
      return fail("path longer than 259 bytes: " + p.folder + p.name);
    }
    std::memcpy(path, p.folder.c_str(), p.folder.size() + 1);
    std::string why;
    if (!OpenRecordFolder(p, folder, &why)) return fail(why);
    std::memcpy(path + p.folder.size(), p.name.c_str(), p.name.size() + 1);
    return true;
  }

  // Writes records behind the file offset; on failure cuts the file back to
  // the offset (where the frame began). The debug sink hears of the first
  // failure after a write that succeeded.
  template <class W>
  static bool WriteRecords(W& w, const struct iovec* iov, int count) {
    if (w.m_hFile.Writev(iov, count)) {
      w.m_bWriteFailing = 0;
      return true;
    }
    const int error = errno;
    w.m_hFile.Truncate(w.m_dwFileOffset);
    w.m_hFile.Seek(w.m_dwFileOffset, SEEK_SET);
    if (!w.m_bWriteFailing) core::OutputDebugText(std::string("record: write failed: ") + std::strerror(error) + "\n");
    w.m_bWriteFailing = 1;
    return false;
  }

  // Offsets are 32 bits: a record that would carry the file past them is
  // not written.
  template <class W>
  static bool Fits(const W& w, uint64_t bytes) {
    return static_cast<uint64_t>(w.m_dwFileOffset) + bytes <= 0xFFFFFFFFull;
  }

  // Audio: records of exactly RECORD_AUDIO_PAYLOAD bytes sharing one head
  // (length 1,024); the last one is filled up with silence. A frame goes in
  // whole or not at all.
  template <class W>
  static bool AppendAudio(W& w, BYTE* head, const BYTE* payload, size_t length) {
    static const std::array<BYTE, RECORD_AUDIO_PAYLOAD> kMuLawSilence = [] {
      std::array<BYTE, RECORD_AUDIO_PAYLOAD> a;
      a.fill(0xFF);
      return a;
    }();
    static const std::array<BYTE, RECORD_AUDIO_PAYLOAD> kVoiceSilence{};
    const BYTE* silence = w.m_nCodecType == QZ_CODEC_MPEG4 ? kMuLawSilence.data() : kVoiceSilence.data();
    wire::PutU32(head + 6, static_cast<DWORD>(RECORD_AUDIO_PAYLOAD));

    const size_t records = (length + RECORD_AUDIO_PAYLOAD - 1) / RECORD_AUDIO_PAYLOAD;
    const uint64_t bytes = static_cast<uint64_t>(records) * (FRAME_HEAD_SIZE + RECORD_AUDIO_PAYLOAD);
    if (!Fits(w, bytes)) return false;
    struct iovec iov[3 * kAudioBatch];
    for (size_t done = 0; done < records;) {
      int n = 0;
      const size_t batch = std::min(kAudioBatch, records - done);
      for (size_t i = done; i < done + batch; ++i) {
        const size_t at = i * RECORD_AUDIO_PAYLOAD;
        const size_t take = std::min(RECORD_AUDIO_PAYLOAD, length - at);
        iov[n++] = {head, FRAME_HEAD_SIZE};
        iov[n++] = {const_cast<BYTE*>(payload + at), take};
        if (take < RECORD_AUDIO_PAYLOAD) iov[n++] = {const_cast<BYTE*>(silence), RECORD_AUDIO_PAYLOAD - take};
      }
      if (!WriteRecords(w, iov, n)) return false;
      done += batch;
    }
    w.m_dwFileOffset += static_cast<DWORD>(bytes);
    return true;
  }

  // Video: the stored time base, the head's duration and the key-frame
  // index, all changed only once the record is on the disk.
  template <class W>
  static bool AppendVideo(W& w, const _FRAME_HEAD& head, BYTE* out, const BYTE* payload, size_t length) {
    if (!Fits(w, FRAME_HEAD_SIZE + static_cast<uint64_t>(length))) return false;
    const DWORD ts = head.dwTimeStamp != 0 ? head.dwTimeStamp : w.m_dwPrevTimeStamp;
    const DWORD prev = w.m_bStarted ? w.m_dwPrevTimeStamp : ts;
    const DWORD duration = w.m_bStarted ? HeadDuration(w.m_FileHead) : 0;
    const DWORD stored = duration + (ts - prev);  // unsigned: wraps and jumps back wrap
    wire::PutU32(out + 2, stored);
    struct iovec iov[2] = {{out, FRAME_HEAD_SIZE}, {const_cast<BYTE*>(payload), length}};
    if (!WriteRecords(w, iov, length != 0 ? 2 : 1)) return false;

    w.m_bStarted = 1;
    w.m_dwPrevTimeStamp = ts;
    SetHeadDuration(w.m_FileHead, stored);
    if (head.byKeyFrame == 1 && w.m_nKeyFrameCount < KEY_FRAME_INDEX_COUNT) {
      // The first key frame of every file is indexed; later ones at least
      // KEY_FRAME_INDEX_SPACING_MS of system tick apart.
      const DWORD now = core::GetTickCount();
      if (w.m_nKeyFrameCount == 0 || now - w.m_dwLastIndexTick >= KEY_FRAME_INDEX_SPACING_MS) {
        w.m_dwLastIndexTick = now;
        SetKeyFrameIndexEntry(w.m_FileHead, w.m_nKeyFrameCount, {w.m_dwFileOffset, stored});
        ++w.m_nKeyFrameCount;
      }
    }
    w.m_dwFileOffset += static_cast<DWORD>(FRAME_HEAD_SIZE + length);
    return true;
  }
};
