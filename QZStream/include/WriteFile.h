// CWriteFile: the base of the recording-file writers (.dvf files).
//
// A writer is idle (no file) or open. CreateFileW opens the next file of its
// channel, PreWriteFileHead writes its head, WriteDataToFile appends one
// received frame record after another, and CloseFile writes the final head
// (duration and key-frame index), flushes the file to the disk and announces
// it to the message window with MSG_RECORD_FILE_CLOSED. Closing an idle
// writer announces nothing, so a file is announced exactly once.
//
// A writer has no lock of its own: the client that owns it serialises every
// call (its record lock). Files are created new, never overwritten, under
//   <save directory>/<server>/<20YYMMDD>/...
// where the save directory must be set and absolute (start with '/'), and
// the server text becomes one folder level ('/', '\', control characters
// become '_'; "", "." and ".." become "_"; a DVR's port other than 9000 is
// appended as "_<port>"). Folders below the save directory are made and
// entered without following symbolic links: a link there makes CreateFileW
// fail. A server text longer than 47 bytes (a DVR's server folder with its
// "_<port>" too), a save directory longer than 63 or a path longer than 259
// makes CreateFileW fail; nothing is cut.
//
// A record that cannot be written (a full disk) is cut back off the file,
// and nothing more is written before the next key frame, so no picture
// follows a gap; the debug sink hears of the first failed write after one
// that succeeded. A file whose head never reached the disk holds no record:
// closing removes it, and neither it nor a file that its path no longer
// names (it or a folder above it was renamed or removed) is announced.
#pragma once

#include "HostMessages.h"
#include "QZExport.h"
#include "StreamRecords.h"
#include "core/compat.h"
#include "core/file.h"

struct RecordWriterOps;

class QZ_API CWriteFile {
 public:
  CWriteFile();
  virtual ~CWriteFile();
  CWriteFile(const CWriteFile&) = delete;  // a writer owns its open file
  CWriteFile& operator=(const CWriteFile&) = delete;

  // Fills the head image (version, sizes, codec) and writes it.
  virtual void PreWriteFileHead() = 0;
  // Writes the head image at offset 0; the bytes written (0 with no file).
  virtual DWORD WriteFileHead() = 0;
  // Appends one frame record (head and payload, `size` bytes) as the client
  // received it; the caller's bytes are never changed.
  virtual void WriteDataToFile(char* frame, DWORD size) = 0;
  virtual void CloseFile() = 0;
  // Creates the next file; 1 on success.
  virtual int CreateFileW() = 0;
  // CloseFile, then CreateFileW.
  virtual int CreateNewFile() = 0;
  // Builds (and creates) the folder and the full path of the next file into
  // `path` (260 bytes); 1 on success. The name is the one asked for: one
  // taken by the time the file is made gives way to the next free second's.
  virtual int GetFileName(char* path);

  void SetRecordSaveDir(const char* dir);
  void SetFrameWidth(DWORD width);
  void SetFrameHeigth(DWORD height);
  void SetFileVersion(unsigned char version);
  char* GetFilePath();
  void SetServerIP(const char* text);
  // The server's port, for the server folder of a DVR; 0: none.
  void SetServerPort(int port);
  void SetMsgWndHandel(HWND wnd);
  HWND GetMsgWndHandel();

 protected:
  // Creates every missing level of an absolute folder path below the save
  // directory, following no link below it; 0 for a null, relative or
  // outside one, or when a level cannot be made.
  int CreateFileDir(const char* folder);
  // 1 when something exists at the UTF-16 path.
  int IsDirectoryExist(unsigned short* path);

  friend struct RecordWriterOps;

  char m_szServerIP[48];       // folder level of the server
  char m_szRecordSaveDir[64];  // root folder of all recordings
  char m_szFilePath[260];      // folder and name of the current file
  HWND m_hMsgWnd;              // receives MSG_RECORD_FILE_CLOSED; null = none
  DWORD m_dwFrameWidth;
  DWORD m_dwFrameHeight;
  BYTE m_byFileVersion;        // version byte of the stream; below 104: 16-byte frame heads
  core::File m_hFile;          // the open file; closed while idle
  int m_nOverLong;             // OVERLONG_* bits: a text did not fit its field
  int m_nServerPort;           // SetServerPort; 0: none
  int m_bWaitKeyFrame;         // a record of the current file was not written: nothing more before a key frame
  int m_bWriteFailing;         // the last record write failed, and the debug sink was told
};

constexpr int OVERLONG_SERVER = 1;
constexpr int OVERLONG_SAVE_DIR = 2;
