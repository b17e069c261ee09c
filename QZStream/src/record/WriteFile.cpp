/*
 * Holds the state that recording writers share, plus the folder and message steps they use. The
 * server and save-folder texts are copied into fixed fields, and a bit in m_nOverLong is set when
 * the given text is longer than RECORD_SERVER_MAX or RECORD_SAVE_DIR_MAX. CreateFileDir accepts
 * only absolute folders inside the save folder and passes them to OpenRecordFolder, which opens
 * the save folder and then enters each deeper level in turn.
 */
#include "WriteFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "client/CallGuard.h"
#include "client/TextField.h"
#include "core/file.h"
#include "core/text.h"
#include "msg/msg_target.h"
#include "record/RecordFileName.h"
#include "record/RecordWriterOps.h"

CWriteFile::CWriteFile()
    : m_szServerIP{},
      m_szRecordSaveDir{},
      m_szFilePath{},
      m_hMsgWnd(nullptr),
      m_dwFrameWidth(0),
      m_dwFrameHeight(0),
      m_byFileVersion(0),
      m_nOverLong(0),
      m_nServerPort(0),
      m_bWaitKeyFrame(0),
      m_bWriteFailing(0) {}

CWriteFile::~CWriteFile() = default;

int CWriteFile::GetFileName(char*) { return 0; }

void CWriteFile::SetRecordSaveDir(const char* dir) {
  CopyTextField(m_szRecordSaveDir, dir);
  const bool over = dir != nullptr && std::strlen(dir) > RECORD_SAVE_DIR_MAX;
  // Each setter changes only its own bit, so the other bit keeps its value; a null or short text
  // clears this bit.
  m_nOverLong = over ? (m_nOverLong | OVERLONG_SAVE_DIR) : (m_nOverLong & ~OVERLONG_SAVE_DIR);
}

void CWriteFile::SetServerIP(const char* text) {
  CopyTextField(m_szServerIP, text);
  const bool over = text != nullptr && std::strlen(text) > RECORD_SERVER_MAX;
  m_nOverLong = over ? (m_nOverLong | OVERLONG_SERVER) : (m_nOverLong & ~OVERLONG_SERVER);
}

void CWriteFile::SetServerPort(int port) { m_nServerPort = port; }

void CWriteFile::SetFrameWidth(DWORD width) { m_dwFrameWidth = width; }
void CWriteFile::SetFrameHeigth(DWORD height) { m_dwFrameHeight = height; }
void CWriteFile::SetFileVersion(unsigned char version) { m_byFileVersion = version; }
char* CWriteFile::GetFilePath() { return m_szFilePath; }
void CWriteFile::SetMsgWndHandel(HWND wnd) { m_hMsgWnd = wnd; }
HWND CWriteFile::GetMsgWndHandel() { return m_hMsgWnd; }

int CWriteFile::CreateFileDir(const char* folder) try {
  // Only folders below the save folder are made.
  if (folder == nullptr || folder[0] != '/' || m_szRecordSaveDir[0] != '/') return 0;
  RecordPath p;
  p.saveFolder = m_szRecordSaveDir;
  while (!p.saveFolder.empty() && p.saveFolder.back() == '/') p.saveFolder.pop_back();
  p.folder = folder;
  if (p.folder.back() != '/') p.folder += '/';
  // The slash is part of the prefix: with save folder "/rec", the folder "/rec/a" passes and
  // "/recx/a" fails.
  if (p.folder.compare(0, p.saveFolder.size() + 1, p.saveFolder + "/") != 0) return 0;
  core::Folder entered;
  std::string why;
  if (!OpenRecordFolder(p, &entered, &why)) {
    core::OutputDebugText("record: " + why + "\n");
    return 0;
  }
  return 1;
} catch (...) {
  return CallFailed("CreateFileDir", 0);
}

// Reads 16-bit units up to the first 0, converts them to UTF-8 and returns 1 when core::PathExists
// holds; a null path gives 0.
int CWriteFile::IsDirectoryExist(unsigned short* path) try {
  if (path == nullptr) return 0;
  std::u16string wide;
  for (const unsigned short* p = path; *p != 0; ++p) wide.push_back(static_cast<char16_t>(*p));
  return core::PathExists(core::Utf16ToUtf8(wide)) ? 1 : 0;
} catch (...) {
  return CallFailed("IsDirectoryExist", 0);
}

// Expects path.folder to start with saveFolder plus "/" and to end in "/". For "/rec" and
// "/rec/a/b/", the loop starts at index 5 and enters "a" and then "b".
bool OpenRecordFolder(const RecordPath& path, core::Folder* folder, std::string* why) {
  const std::string root = path.saveFolder.empty() ? "/" : path.saveFolder;
  if (!core::CreateDirectories(root) || !folder->Open(root)) {
    *why = "cannot open the save folder " + root + ": " + std::strerror(errno);
    return false;
  }
  std::string at = path.saveFolder;
  for (size_t from = path.saveFolder.size() + 1, slash; (slash = path.folder.find('/', from)) != std::string::npos;
       from = slash + 1) {
    const std::string level = path.folder.substr(from, slash - from);
    at += "/" + level;
    if (!folder->Enter(level)) {
      *why = errno == ELOOP ? at + " is a symbolic link; it is not followed"
                            : "cannot create the folder " + at + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void AnnounceRecordFile(HWND wnd, const _RECORD_FILE_INFO& info) {
  if (wnd == nullptr) return;
  // A sender that gives up (its client is being stopped) leaves a copy.
  static std::once_flag registered;
  // call_once registers the record size a single time before the first send, even when several
  // threads announce at once.
  std::call_once(registered,
                 [] { msg::SetRecordSize(MSG_RECORD_FILE_CLOSED, sizeof(_RECORD_FILE_INFO), msg::RecordParam::kWParam); });
  msg::SendMessageW(wnd, MSG_RECORD_FILE_CLOSED, reinterpret_cast<WPARAM>(&info), 0);
}
