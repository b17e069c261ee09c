#include "WriteQZCamFile.h"

#include "client/CallGuard.h"
#include "record/RecordWriterOps.h"

using Ops = RecordWriterOps;

CWriteQZCamFile::CWriteQZCamFile() { Ops::Init(*this, 0, 0, nullptr, nullptr); }

CWriteQZCamFile::CWriteQZCamFile(int screenId, int cameraId, const char* server, const char* saveDir) {
  Ops::Init(*this, screenId, cameraId, server, saveDir);
}

CWriteQZCamFile::~CWriteQZCamFile() { CloseFile(); }

void CWriteQZCamFile::PreWriteFileHead() {
  GuardedCall("PreWriteFileHead", [&] { Ops::PreWriteFileHead(*this); });
}
DWORD CWriteQZCamFile::WriteFileHead() {
  return GuardedCall("WriteFileHead", DWORD(0), [&] { return Ops::WriteFileHead(*this); });
}
void CWriteQZCamFile::WriteDataToFile(char* frame, DWORD size) {
  GuardedCall("WriteDataToFile", [&] { Ops::Append(*this, reinterpret_cast<const BYTE*>(frame), size); });
}
void CWriteQZCamFile::CloseFile() {
  GuardedCall("CloseFile", [&] { Ops::CloseFile(*this); });
}
int CWriteQZCamFile::CreateFileW() {
  return GuardedCall("CreateFileW", 0, [&] { return Ops::CreateFileW(*this); });
}
int CWriteQZCamFile::CreateNewFile() {
  CloseFile();
  return CreateFileW();
}
int CWriteQZCamFile::GetFileName(char* path) {
  return GuardedCall("GetFileName", 0, [&] { return Ops::GetFileName(*this, path); });
}

void CWriteQZCamFile::SetScreenID(int screenId) { m_nScreenID = screenId; }
void CWriteQZCamFile::SetCameraID(int cameraId) { m_nCameraID = cameraId; }
void CWriteQZCamFile::SetRecordFileType(int type) { m_nRecordFileType = type; }
void CWriteQZCamFile::SetCodecType(qz_codec_id codecType) { m_nCodecType = codecType; }
