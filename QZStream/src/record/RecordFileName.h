// The folders and names of recording files.
//
//   DVR:    <save>/<server>/<20YYMMDD>/camera NN/[Realtime file/|Remote file/]20YYMMDD-HHMMSS-NN.dvf
//   camera: <save>/<server>/<20YYMMDD>/20YYMMDD-HHMMSS.dvf
//
// One local-time reading names the file and its date folder. The save
// directory keeps its text (without trailing '/'); the server text becomes
// exactly one folder level. A DVR's server level carries its port
// ("<server>_<port>") when the port is not RECORD_DVR_DEFAULT_PORT, so two
// DVRs at one address keep apart.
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

// The DVR port whose recordings go under the server text alone.
constexpr int RECORD_DVR_DEFAULT_PORT = 9000;

// Limits of the writer's text fields, terminator excluded.
constexpr size_t RECORD_SERVER_MAX = 47;
constexpr size_t RECORD_SAVE_DIR_MAX = 63;
constexpr size_t RECORD_PATH_MAX = 259;

// The server text as one folder level: '/', '\', and control characters
// become '_', and a level of "", "." or ".." becomes "_".
std::string ServerFolderLevel(const char* server);

// The server's folder level as `naming` names it: ServerFolderLevel, with a
// DVR's "_<port>" for a `port` other than RECORD_DVR_DEFAULT_PORT (0: none
// known). At most RECORD_SERVER_MAX bytes make a folder that readers take.
std::string ServerFolder(RecordNaming naming, const char* server, int port);

struct RecordPath {
  std::string saveFolder;  // the save directory without trailing '/'
  std::string folder;  // ends with '/'
  std::string name;    // the file's name
};

// The name of a file begun at local time `now` (no folder).
std::string RecordFileNameAt(RecordNaming naming, int cameraId, const core::SystemTime& now);

// `t` one second later in the same day; false at 23:59:59, where the name
// would leave the date of its folder.
bool NextSecondOfDay(core::SystemTime* t);

// The folder and name of a file begun at local time `now`; `port` 0: none
// known. False for a record file type the naming does not know.
bool BuildRecordPath(RecordNaming naming, const char* saveDir, const char* server, int port, int cameraId,
                     int recordFileType, const core::SystemTime& now, RecordPath* out);
