// The folders and names of recording files.
//
//   DVR:    <save>/<server>/<20YYMMDD>/camera NN/[Realtime file/|Remote file/]20YYMMDD-HHMMSS-NN.dvf
//   camera: <save>/<server>/<20YYMMDD>/20YYMMDD-HHMMSS.dvf
//
// One local-time reading names the file and its date folder. The save
// directory keeps its text (without trailing '/'); the server text becomes
// exactly one folder level.
#pragma once

#include <string>

#include "core/clock.h"

enum class RecordNaming {
  kDvr,     // camera folder, record-type sub-folder, camera digits in the name
  kCamera,  // date folder only
};

// Record file types of the DVR writer and their sub-folders.
constexpr int RECORD_FILE_NONE = 0;
constexpr int RECORD_FILE_REALTIME = 1;  // "Realtime file"
constexpr int RECORD_FILE_REMOTE = 2;    // "Remote file"

// Limits of the writer's text fields, terminator excluded.
constexpr size_t RECORD_SERVER_MAX = 47;
constexpr size_t RECORD_SAVE_DIR_MAX = 63;
constexpr size_t RECORD_PATH_MAX = 259;

// The server text as one folder level: '/', '\', and control characters
// become '_', and a level of "", "." or ".." becomes "_".
std::string ServerFolderLevel(const char* server);

struct RecordPath {
  std::string folder;  // ends with '/'
  std::string name;    // the file's name
};

// The folder and name of a file begun at local time `now`. False for a
// record file type the naming does not know.
bool BuildRecordPath(RecordNaming naming, const char* saveDir, const char* server, int cameraId,
                     int recordFileType, const core::SystemTime& now, RecordPath* out);
