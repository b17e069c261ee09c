/*
 * Gives the DVR writer its public methods by passing each call on to the matching RecordWriterOps
 * routine, which works on this object's fields. Every routine runs inside GuardedCall with the
 * method's name and, where a result is returned, a zero of that return type. Ops::Init fills the
 * fields at construction, and destruction closes any open file through the same guarded CloseFile.
 */
#include "WriteDVRFile.h"

#include "client/CallGuard.h"
#include "record/RecordWriterOps.h"

using Ops = RecordWriterOps;

CWriteDVRFile::CWriteDVRFile() { Ops::Init(*this, 0, 0, nullptr, nullptr); }

CWriteDVRFile::CWriteDVRFile(int screenId, int cameraId, const char* server, const char* saveDir) {
  Ops::Init(*this, screenId, cameraId, server, saveDir);
}

CWriteDVRFile::~CWriteDVRFile() { CloseFile(); }

void CWriteDVRFile::PreWriteFileHead() {
  GuardedCall("PreWriteFileHead", [&] { Ops::PreWriteFileHead(*this); });
}
DWORD CWriteDVRFile::WriteFileHead() {
  return GuardedCall("WriteFileHead", DWORD(0), [&] { return Ops::WriteFileHead(*this); });
}
void CWriteDVRFile::WriteDataToFile(char* frame, DWORD size) {
  GuardedCall("WriteDataToFile", [&] { Ops::Append(*this, reinterpret_cast<const BYTE*>(frame), size); });
}
void CWriteDVRFile::CloseFile() {
  GuardedCall("CloseFile", [&] { Ops::CloseFile(*this); });
}
int CWriteDVRFile::CreateFileW() {
  return GuardedCall("CreateFileW", 0, [&] { return Ops::CreateFileW(*this); });
}
int CWriteDVRFile::CreateNewFile() {
  // Closing first ends the current file before the next one is made; the result is whatever
  // CreateFileW returns.
  CloseFile();
  return CreateFileW();
}
int CWriteDVRFile::GetFileName(char* path) {
  return GuardedCall("GetFileName", 0, [&] { return Ops::GetFileName(*this, path); });
}

// These setters only store the value; no open file is touched.
void CWriteDVRFile::SetScreenID(int screenId) { m_nScreenID = screenId; }
void CWriteDVRFile::SetCameraID(int cameraId) { m_nCameraID = cameraId; }
void CWriteDVRFile::SetRecordFileType(int type) { m_nRecordFileType = type; }
void CWriteDVRFile::SetCodecType(qz_codec_id codecType) { m_nCodecType = codecType; }
