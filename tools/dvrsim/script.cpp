/*
 * Turns a text script into pattern records, one per non-blank line, and stops at the first bad
 * line with an error naming it.
 */
#include "dvrsim/script.h"

#include <fstream>
#include <sstream>

namespace dvrsim {

Records ParseRecordScript(const std::string& text, std::string* error) {
  Records out;
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(lines, line)) {
    ++lineNo;
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string kind, word;
    // Stays -1 when the word after the kind is missing or not a number, which fails the check
    // below.
    long long length = -1;
    if (!(words >> kind)) continue;
    words >> length;
    bool key = false, motion = false, bad = false;
    while (words >> word) {
      // key and motion are accepted only on video lines; any other word marks the line bad.
      if (word == "key" && kind == "video") key = true;
      else if (word == "motion" && kind == "video") motion = true;
      else bad = true;
    }
    if ((kind != "video" && kind != "audio") || length < 0 || length > 0x7FFFFFFF || bad) {
      if (error) {
        *error = "line " + std::to_string(lineNo) + ": expected \"video LENGTH [key] [motion]\" or \"audio LENGTH\"";
      }
      return {};
    }
    // The sequence number is the count of records so far, so blank and comment lines do not
    // advance it.
    Record r = PatternRecord(static_cast<uint32_t>(out.size()), kind == "video" ? FRAME_KIND_VIDEO : FRAME_KIND_AUDIO,
                             key, static_cast<size_t>(length));
    if (motion) r.head.byMotion = 1;
    out.push_back(r);
  }
  if (out.empty() && error) *error = "the script holds no record";
  return out;
}

Records LoadRecordScript(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return {};
  }
  std::stringstream all;
  all << in.rdbuf();
  return ParseRecordScript(all.str(), error);
}

}  // namespace dvrsim
