#include "record/RecordControl.h"

#include <new>
#include <string>
#include <utility>

#include "client/AtomicField.h"
#include "core/clock.h"
#include "core/text.h"
#include "log/DebugLog.h"

using Ops = RecordWriterOps;

namespace {

// Closes (final head, flushed, announced) and deletes a detached writer.
template <class Writer>
void CloseDetached(Writer* w) {
  if (w == nullptr) return;
  w->CloseFile();
  delete w;
}

// A file created in minutes 00-01 sets the hourly latch: its own first key
// frame must not roll it over. One created later clears it, so the next top
// of the hour rolls it over.
void LatchForCreation(int* oclockFlag) {
  StoreShared(*oclockFlag, core::GetClock().LocalTime().minute <= 1 ? 1 : 0);
}

}  // namespace

template <class Writer>
bool RecordControl<Writer>::OnWorkerThread() const {
  return v_.workerToken != nullptr && core::ThisThreadStopToken() == v_.workerToken;
}

template <class Writer>
HWND RecordControl<Writer>::AnnounceWindow(Writer& w) const {
  return v_.msgWnd != nullptr ? LoadShared(*v_.msgWnd) : w.GetMsgWndHandel();
}

template <class Writer>
Writer* RecordControl<Writer>::ToCurrentWindow(Writer* w) const {
  if (w != nullptr) w->SetMsgWndHandel(AnnounceWindow(*w));
  return w;
}

template <class Writer>
bool RecordControl<Writer>::CreateLocked(Writer& w, const RecordStream& stream) {
  Ops::SetStream(w, stream);
  *v_.retryTick = core::GetTickCount();
  // A file counts as open once its head is on the disk.
  const bool report = !*v_.failing;
  const bool created = Ops::CreateFile(w, report) && Ops::WriteNewHead(w, report);
  *v_.failing = created ? 0 : 1;
  StoreShared(*v_.fileOpen, created ? 1 : 0);
  if (!created) return false;
  LatchForCreation(v_.oclockFlag);
  return true;
}

template <class Writer>
bool RecordControl<Writer>::RetryDueLocked() const {
  return core::GetTickCount() - *v_.retryTick >= RECORD_RETRY_MS;
}

template <class Writer>
bool RecordControl<Writer>::KeepUnrecorded(const RecordSource& source) {
  core::CsLock client(*v_.clientLock);
  core::CsLock record(*v_.recordLock);
  Writer* w = *v_.writer;
  if (w == nullptr || !LoadShared(*v_.record) || !LoadShared(*v_.recordStarted) ||
      !Ops::Unrecorded(*w, source.cameraId, source.server, source.saveDir)) {
    return false;
  }
  w->SetMsgWndHandel(source.msgWnd);
  StoreShared(*v_.hasBegun, 0);
  // The events may be new since that file was made (a later OnRun).
  if (*v_.wanted != nullptr) (*v_.wanted)->Set();
  if (*v_.idle != nullptr) (*v_.idle)->Reset();
  return true;
}

template <class Writer>
bool RecordControl<Writer>::Begin(const RecordSource& source, const RecordStream& stream, bool whileStarted) {
  if (kind_.beginLog != nullptr) WriteDebugLog(kind_.beginLog, DEBUG_LOG_FILE);
  if (KeepUnrecorded(source)) return true;
  unsigned stops;
  {
    core::CsLock record(*v_.recordLock);
    stops = *v_.stops;
  }
  Detach();
  Writer* w = new (std::nothrow) Writer(source.screenId, source.cameraId, source.server, source.saveDir);
  if (w == nullptr) return false;
  w->SetRecordFileType(kind_.recordFileType);
  w->SetServerPort(source.port);
  w->SetMsgWndHandel(source.msgWnd);
  bool created;
  Writer* previous;
  {
    core::CsLock client(*v_.clientLock);
    core::CsLock record(*v_.recordLock);
    if (*v_.stops != stops) {
      // Stopped while the previous file closed: the stop found no writer,
      // so it ends the recording here.
      delete w;
      StoreShared(*v_.record, 0);
      StoreShared(*v_.recordStarted, 0);
      StoreShared(*v_.hasBegun, 0);
      if (*v_.wanted != nullptr) (*v_.wanted)->Reset();
      return false;
    }
    if (whileStarted && !LoadShared(*v_.recordStarted)) {
      delete w;  // stopped meanwhile: nothing was made
      return false;
    }
    created = CreateLocked(*w, stream);
    // Another thread's Begin may have attached a writer meanwhile.
    previous = std::exchange(*v_.writer, w);
    // Without a file the receive thread tries again (HandOff).
    StoreShared(*v_.recordStarted, 1);
    StoreShared(*v_.hasBegun, 0);
    StoreShared(*v_.record, 1);
    if (*v_.wanted != nullptr) (*v_.wanted)->Set();
    if (*v_.idle != nullptr) (*v_.idle)->Reset();
  }
  CloseDetached(ToCurrentWindow(previous));
  return created;
}

template <class Writer>
bool RecordControl<Writer>::Stop() {
  {
    core::CsLock record(*v_.recordLock);
    ++*v_.stops;  // a Begin that runs now makes no file
    if (*v_.writer == nullptr || !LoadShared(*v_.recordStarted)) return false;
    *v_.failing = 0;
  }
  if (*v_.wanted != nullptr) (*v_.wanted)->Reset();
  if (kind_.stopLog != nullptr) WriteDebugLog(kind_.stopLog, DEBUG_LOG_FILE);
  StoreShared(*v_.record, 0);
  StoreShared(*v_.recordStarted, 0);
  StoreShared(*v_.hasBegun, 0);
  // The receive thread cannot acknowledge its own stop; the record lock
  // keeps the writer safe in any case.
  if (!OnWorkerThread() && *v_.idle != nullptr) (*v_.idle)->Wait(RECORD_STOP_WAIT_MS);
  Detach();
  return true;
}

template <class Writer>
void RecordControl<Writer>::Detach() {
  Writer* w;
  {
    core::CsLock client(*v_.clientLock);
    core::CsLock record(*v_.recordLock);
    w = std::exchange(*v_.writer, nullptr);
    StoreShared(*v_.fileOpen, 0);
  }
  CloseDetached(ToCurrentWindow(w));
}

template <class Writer>
int RecordControl<Writer>::WaitForRecordEvent() {
  core::Event* wanted = *v_.wanted;
  if (wanted != nullptr && wanted->IsSet()) return 1;
  if (*v_.idle != nullptr) (*v_.idle)->Set();
  return 0;
}

template <class Writer>
int RecordControl<Writer>::OclockSharp() {
  const int minute = core::GetClock().LocalTime().minute;
  if (minute >= 10) return 0;
  if (minute <= 1) {
    if (LoadShared(*v_.oclockFlag) == 0) {
      StoreShared(*v_.oclockFlag, 1);
      return 1;
    }
    return 0;
  }
  StoreShared(*v_.oclockFlag, 0);
  return 0;
}

template <class Writer>
void RecordControl<Writer>::HandOff(const BYTE* record, size_t length, const _FRAME_HEAD& head,
                                    const RecordStream& stream) {
  if (WaitForRecordEvent() != 1 || !LoadShared(*v_.record)) return;
  _RECORD_FILE_INFO closed;
  bool announce = false;
  HWND wnd = nullptr;
  {
    core::CsLock lock(*v_.recordLock);
    Writer* w = *v_.writer;
    if (w == nullptr) return;
    const bool key = head.byKeyFrame == 1;
    if (key) {
      const bool hourly = OclockSharp() == 1;
      if (Ops::IsOpen(*w)) {
        const bool sameStream = Ops::SameStream(*w, stream);
        // A lost file is replaced here: one renamed or removed at once, a
        // headless one no sooner than a retry would be.
        const bool moved = Ops::Moved(*w);
        const bool lost = moved || Ops::FileOffset(*w) < FILE_HEAD_SIZE;
        if (!lost && Ops::FileOffset(*w) <= FILE_HEAD_SIZE) {
          // Nothing recorded yet: no rollover leaves an empty file; the head
          // takes a new stream in place (a head that fails is a failed
          // creation).
          if (!sameStream) {
            Ops::SetStream(*w, stream);
            if (!Ops::WriteNewHead(*w, !*v_.failing)) *v_.failing = 1;
          }
        } else if (lost || hourly || !sameStream || Ops::FileOffset(*w) > 0xFFFFFFFFu - RECORD_ROLLOVER_HEADROOM) {
          wnd = AnnounceWindow(*w);
          announce = Ops::FinishFile(*w, &closed);
          if (!lost || moved || hourly || RetryDueLocked()) CreateLocked(*w, stream);
        }
      } else if (hourly || RetryDueLocked()) {
        // Recording is wanted but no file is open (a failed creation).
        CreateLocked(*w, stream);
      }
    }
    // A picture of another stream than the file's waits for its key frame.
    const bool otherStream = !key && head.byKind == FRAME_KIND_VIDEO && !Ops::SameStream(*w, stream);
    if ((key || LoadShared(*v_.hasBegun)) && !otherStream && Ops::Append(*w, record, length)) {
      StoreShared(*v_.hasBegun, 1);
    }
    StoreShared(*v_.fileOpen, Ops::IsOpen(*w) ? 1 : 0);
  }
  if (announce) AnnounceRecordFile(wnd, closed);
}

template <class Writer>
void RecordControl<Writer>::GetSavePath(unsigned short* folder) {
  if (folder == nullptr) return;
  folder[0] = 0;
  std::string path;
  {
    core::CsLock lock(*v_.recordLock);
    Writer* w = *v_.writer;
    if (w == nullptr || !Ops::IsOpen(*w)) return;
    path = w->GetFilePath();
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  std::u16string wide = core::Utf8ToUtf16(path.substr(0, slash));
  if (wide.size() >= 260) return;
  for (size_t i = 0; i < wide.size(); ++i) folder[i] = wide[i];
  folder[wide.size()] = 0;
}

template class RecordControl<CWriteDVRFile>;
template class RecordControl<CWriteQZCamFile>;
