// CWriteQZCamFile: the writer of network-camera streams, into
//   <save>/<server>/<20YYMMDD>/20YYMMDD-HHMMSS.dvf
// The record file type and camera id name nothing. Its
// MSG_RECORD_FILE_CLOSED names writer kind 1.
#pragma once

#include "WriteFile.h"

class QZ_API CWriteQZCamFile : public CWriteFile {
 public:
  CWriteQZCamFile();
  CWriteQZCamFile(int screenId, int cameraId, const char* server, const char* saveDir);
  ~CWriteQZCamFile() override;  // CloseFile()

  void PreWriteFileHead() override;
  DWORD WriteFileHead() override;
  void WriteDataToFile(char* frame, DWORD size) override;
  void CloseFile() override;
  int CreateFileW() override;
  int CreateNewFile() override;
  int GetFileName(char* path) override;

  void SetScreenID(int screenId);
  void SetCameraID(int cameraId);
  void SetRecordFileType(int type);
  void SetCodecType(qz_codec_id codecType);

 protected:
  friend struct RecordWriterOps;

  int m_nKeyFrameCount;           // filled entries of the current file's index
  int m_nScreenID;
  int m_nCameraID;
  int m_nRecordFileType;          // 0 none, 1 live, 2 DVR remote file
  int m_bStarted;                 // a video record is in the current file
  DWORD m_dwPrevTimeStamp;        // device time stamp of the last video record written
  DWORD m_dwFileOffset;           // bytes in the current file, head included
  BYTE m_FileHead[STREAM_REPLY_SIZE];  // the current file's head, as it goes to the disk
  qz_codec_id m_nCodecType;
  DWORD m_dwLastIndexTick;        // tick of this file's last index entry
};
