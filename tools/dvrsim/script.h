// Record scripts in text: one record a line, "video LENGTH [key] [motion]"
// (motion: the camera saw motion, head byte 1) or "audio LENGTH"; '#'
// starts a comment. Payloads carry the pattern of
// PatternPayload with the record's sequence number (its line among the
// records, from 0), which is also its time stamp.
#pragma once

#include <string>

#include "dvrsim/records.h"

namespace dvrsim {

Records ParseRecordScript(const std::string& text, std::string* error);
Records LoadRecordScript(const std::string& path, std::string* error);

}  // namespace dvrsim
