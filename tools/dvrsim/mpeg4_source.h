// MPEG-4 part 2 streams served as an MPEG-4 DVR serves them: one frame record
// per VOP (the first also holding the stream's headers in front of its VOP)
// behind a reply of codec type 0 that announces the VOL's picture size.
#pragma once

#include <string>
#include <vector>

#include "dvrsim/records.h"
#include "dvrsim/server.h"

namespace dvrsim {

// The picture size in the first VOL header of an elementary stream; false
// when there is none or it is not of a rectangular shape.
bool Mpeg4PictureSize(const std::vector<BYTE>& stream, int* width, int* height);

// Loads the stream at `path` into the main stream of `config` and sets the
// reply's codec type to 0 and both stream sizes to the VOL's. False with
// *error set (and `config` unchanged) when the file cannot be read, holds no
// VOP or no VOL header with a size.
bool LoadMpeg4Dvr(const std::string& path, const MediaOptions& options, ServerConfig* config, std::string* error);

}  // namespace dvrsim
