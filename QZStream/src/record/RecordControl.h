// Recording control, shared by the live clients (DVR live, DVR remote file,
// camera): BeginRecord, StopRecord, the hand-off of every complete frame on
// the receive thread, the hourly rollover and the record events.
//
// A client plugs in with its writer class (the template argument), a
// RecordKind (record file type and debug-log lines) and a RecordingView of
// its own members; RecordingMembers holds such members for code that is not
// a client (tests, benchmarks).
//
// Recording states (record flag, started flag, writer, wanted event):
//   not recording      0 (or 1 waiting for OnPlay), 0, none or idle, reset
//   waiting for a key  1, 1, open, set     (first record of a file is a key frame)
//   recording          1, 1, open, set, has-begun 1
// Begin moves to "waiting for a key"; when its file cannot be created, or
// its head cannot be written (the file is then removed), the writer stays
// idle and the receive thread tries again at a key frame once a second, as
// after a failed rollover, until a file opens or Stop. The debug sink hears
// why at the first failure of each run. The first record
// that reaches the file moves to "recording"; Stop returns to "not
// recording". Rollovers keep the state and replace the file. The open flag
// (IsRecording) says whether a file is open.
//
// Locks: the client lock (m_csClient) is held while a writer is created or
// detached; the record lock, taken inside it or alone, guards the writer
// pointer and every write, rollover and detach. A writer is closed, deleted
// and announced (MSG_RECORD_FILE_CLOSED is sent synchronously) only after
// both are released, so a host's handler may call StopRecord or BeginRecord.
#pragma once

#include <cstddef>

#include "wire/WireRecords.h"
#include "core/compat.h"
#include "core/sync.h"
#include "record/RecordWriterOps.h"

// What differs between the clients beside the writer class.
struct RecordKind {
  int recordFileType = RECORD_FILE_REALTIME;  // given to the writer
  const char* beginLog = nullptr;             // debug-log line at every Begin; null: none
  const char* stopLog = nullptr;              // at a Stop that stops a recording
};

// What a new writer is made from.
struct RecordSource {
  int screenId = 0;
  int cameraId = 0;
  const char* server = nullptr;
  const char* saveDir = nullptr;
  int port = 0;  // the server's port (names a DVR's server folder); 0: none
  HWND msgWnd = nullptr;
};

// The client's recording members.
template <class Writer>
struct RecordingView {
  Writer** writer = nullptr;          // m_pWriteFile; changed under both locks, used under the record lock
  int* record = nullptr;              // m_bRecord; atomic
  int* recordStarted = nullptr;       // m_bRecordStarted; atomic
  int* hasBegun = nullptr;            // m_bHasBeginRecor; atomic
  int* oclockFlag = nullptr;          // m_bOclockFlag; atomic (receive thread, and file creation)
  core::Event** wanted = nullptr;     // m_hRecordWanted (may be null before OnRun)
  core::Event** idle = nullptr;       // m_hRecordIdle
  core::CriticalSection* clientLock = nullptr;
  core::CriticalSection* recordLock = nullptr;
  DWORD* retryTick = nullptr;         // tick of the last creation; under the record lock
  int* failing = nullptr;             // the last creation failed (its reason was told); under the record lock
  int* fileOpen = nullptr;            // a file is open; written under the record lock, read atomically
  // Counts the Stops; under the record lock. A Begin that sees it change
  // while it closes the previous file (the host's handler of that close may
  // stop) makes no file.
  unsigned* stops = nullptr;
  const core::StopToken* workerToken = nullptr;  // the token of the client's worker threads
  // m_hMsgWnd of the client; atomic. A closed file is announced to the window
  // it names at the close (null: none), so a host that takes its window back
  // hears nothing more. Null here: the writer's own window.
  const HWND* msgWnd = nullptr;
};

template <class Writer>
class RecordControl {
 public:
  RecordControl(const RecordingView<Writer>& view, const RecordKind& kind) : v_(view), kind_(kind) {}

  // BeginRecord: the previous writer (if any) is closed and announced, then
  // a new one creates its file, or tries again later. True when the file
  // was created. A recording whose file has no record yet keeps that file
  // (true). `whileStarted`: only while a recording is begun and not stopped
  // (the receive thread's new file: a stop by the host stands). A Stop made
  // while Begin runs (from a handler of the close it announces) stands too:
  // no file, not recording, false.
  bool Begin(const RecordSource& source, const RecordStream& stream, bool whileStarted = false);
  // StopRecord: acts only while a writer exists and the started flag is
  // set; true when it stopped a recording. Waits at most 400 ms for the
  // receive thread's acknowledgement, unless it runs on that thread.
  bool Stop();
  // Closes, announces and deletes the writer (the client's Stop).
  void Detach();
  // 1 while recording is wanted; else acknowledges through the idle event.
  int WaitForRecordEvent();
  // 1 once an hour: at the first call in minutes 00-01 after one in 02-09.
  int OclockSharp();
  // The receive thread's step for one complete frame record (head and
  // payload, `length` bytes, heads as the stream sends them). `stream` is the
  // stream of the record: a key frame of another stream than the file's
  // starts a new file, other pictures of it are not written. At a key frame
  // a file that its path no longer names (renamed or removed) is closed
  // unannounced and replaced by a new one at once; a failed creation is
  // tried again at most once a RECORD_RETRY_MS.
  void HandOff(const BYTE* record, size_t length, const _FRAME_HEAD& head, const RecordStream& stream);
  // The folder of the current file, without trailing '/', into `folder`
  // (260 UTF-16 units); empty while no file is open.
  void GetSavePath(unsigned short* folder);

 private:
  // Creates the writer's next file for `stream` and writes its head; the
  // record lock is held. False, with the file removed, when either fails.
  bool CreateLocked(Writer& w, const RecordStream& stream);
  // RECORD_RETRY_MS have passed since the last creation; the record lock is held.
  bool RetryDueLocked() const;
  // Begin's case of a recording that waits for its first key frame in a
  // file of the same channel and folder: it goes on there.
  bool KeepUnrecorded(const RecordSource& source);
  bool OnWorkerThread() const;
  // The window that hears of a file `w` closes now.
  HWND AnnounceWindow(Writer& w) const;
  // A detached writer `w` (or null), set to announce to the client's window.
  Writer* ToCurrentWindow(Writer* w) const;

  RecordingView<Writer> v_;
  RecordKind kind_;
};

// A key frame rolls the file over once it lies within this many bytes of
// the 32-bit offset limit, so that its group of pictures still fits.
constexpr DWORD RECORD_ROLLOVER_HEADROOM = 64u * 1024 * 1024;
// Least tick distance between two attempts to create a file while
// recording is wanted and no file is open.
constexpr DWORD RECORD_RETRY_MS = 1000;
// How long a host's StopRecord waits for the receive thread.
constexpr DWORD RECORD_STOP_WAIT_MS = 400;

// Recording members of their own, for code that is not a client.
template <class Writer>
struct RecordingMembers {
  RecordingMembers() : wantedEvent(true), idleEvent(true, true) {}
  ~RecordingMembers() { Control().Detach(); }
  RecordingMembers(const RecordingMembers&) = delete;
  RecordingMembers& operator=(const RecordingMembers&) = delete;

  RecordingView<Writer> View() {
    RecordingView<Writer> view;
    view.writer = &writer;
    view.record = &record;
    view.recordStarted = &recordStarted;
    view.hasBegun = &hasBegun;
    view.oclockFlag = &oclockFlag;
    view.wanted = &wanted;
    view.idle = &idle;
    view.clientLock = &clientLock;
    view.recordLock = &recordLock;
    view.retryTick = &retryTick;
    view.failing = &failing;
    view.fileOpen = &fileOpen;
    view.stops = &stops;
    view.workerToken = &workerToken;
    return view;
  }
  RecordControl<Writer> Control(const RecordKind& kind = RecordKind()) { return RecordControl<Writer>(View(), kind); }

  Writer* writer = nullptr;
  int record = 0;
  int recordStarted = 0;
  int hasBegun = 0;
  int oclockFlag = 0;
  core::Event wantedEvent;
  core::Event idleEvent;
  core::Event* wanted = &wantedEvent;
  core::Event* idle = &idleEvent;
  core::CriticalSection clientLock;
  core::CriticalSection recordLock;
  DWORD retryTick = 0;
  int failing = 0;
  int fileOpen = 0;
  unsigned stops = 0;
  core::StopToken workerToken;  // a feeding thread that holds it counts as the receive thread
};

extern template class RecordControl<CWriteDVRFile>;
extern template class RecordControl<CWriteQZCamFile>;
