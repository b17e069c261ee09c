/*
 * Builds the folder and file names of recordings from a save directory, server text, port, camera
 * number and one local-time reading. ServerFolderLevel turns the server text into a single folder
 * level, ServerFolder adds a DVR's port, RecordFileNameAt formats the name, and BuildRecordPath
 * joins them; NextSecondOfDay steps a time forward so a taken name can give way to the next
 * second's.
 */
#include "record/RecordFileName.h"

#include <cstdio>
#include <string>

namespace {

// An unknown type gives null, which makes BuildRecordPath fail.
const char* SubFolderOf(int recordFileType) {
  switch (recordFileType) {
    case RECORD_FILE_REALTIME: return "Realtime file";
    case RECORD_FILE_REMOTE: return "Remote file";
    default: return nullptr;
  }
}

}  // namespace

std::string ServerFolderLevel(const char* server) {
  std::string level = server != nullptr ? server : "";
  for (char& c : level) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  // Without this the level could name the current or parent folder.
  if (level.empty() || level == "." || level == "..") level = "_";
  return level;
}

std::string ServerFolder(RecordNaming naming, const char* server, int port) {
  std::string level = ServerFolderLevel(server);
  // Example: server "dvr", port 9001 gives "dvr_9001"; port 9000 or 0 gives "dvr".
  if (naming == RecordNaming::kDvr && port > 0 && port != RECORD_DVR_DEFAULT_PORT) level += "_" + std::to_string(port);
  return level;
}

std::string RecordFileNameAt(RecordNaming naming, int cameraId, const core::SystemTime& now) {
  char name[64];
  if (naming == RecordNaming::kDvr) {
    char camera[3];
    // The three-byte buffer truncates: camera 123 gives "12".
    std::snprintf(camera, sizeof camera, "%02d", cameraId);  // the first two characters only
    // Example: 2024-03-05 14:07:09, camera 3 gives "20240305-140709-03.dvf".
    std::snprintf(name, sizeof name, "20%02d%02d%02d-%02d%02d%02d-%s.dvf", now.year % 100, now.month, now.day,
                  now.hour, now.minute, now.second, camera);
  } else {
    std::snprintf(name, sizeof name, "20%02d%02d%02d-%02d%02d%02d.dvf", now.year % 100, now.month, now.day,
                  now.hour, now.minute, now.second);
  }
  return name;
}

bool NextSecondOfDay(core::SystemTime* t) {
  // With fields in range, only 23:59:59 fails, so the hour never passes 23.
  if (t->hour >= 23 && t->minute >= 59 && t->second >= 59) return false;
  t->milliseconds = 0;
  // Carries: 13:59:59 becomes 14:00:00.
  if (++t->second < 60) return true;
  t->second = 0;
  if (++t->minute < 60) return true;
  t->minute = 0;
  ++t->hour;
  return true;
}

bool BuildRecordPath(RecordNaming naming, const char* saveDir, const char* server, int port, int cameraId,
                     int recordFileType, const core::SystemTime& now, RecordPath* out) {
  const char* sub = nullptr;
  // Camera naming ignores the type, and a DVR with RECORD_FILE_NONE gets no sub-folder.
  if (naming == RecordNaming::kDvr && recordFileType != RECORD_FILE_NONE) {
    sub = SubFolderOf(recordFileType);
    if (sub == nullptr) return false;
  }
  std::string root = saveDir != nullptr ? saveDir : "";
  while (!root.empty() && root.back() == '/') root.pop_back();

  char date[16], cameraFolder[24];
  std::snprintf(date, sizeof date, "20%02d%02d%02d", now.year % 100, now.month, now.day);
  std::snprintf(cameraFolder, sizeof cameraFolder, "camera %02d", cameraId);

  const std::string serverLevel = ServerFolder(naming, server, port);
  out->saveFolder = root;
  out->folder = root + "/" + serverLevel + "/" + date + "/";
  if (naming == RecordNaming::kDvr) {
    out->folder += std::string(cameraFolder) + "/";
    if (sub != nullptr) out->folder += std::string(sub) + "/";
  }
  out->name = RecordFileNameAt(naming, cameraId, now);
  return true;
}
