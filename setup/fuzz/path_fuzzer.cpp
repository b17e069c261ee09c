// Archive entry names and file-list lines through the path check: whatever
// is accepted stays below the base folder and within the path length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string base = u"/tmp/QZ-base/";
  // Half the inputs as UTF-8 text (list lines), half as raw UTF-16 (entry names).
  std::u16string name;
  if (size > 0 && (data[0] & 1)) {
    for (size_t i = 1; i + 1 < size; i += 2) name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    name = core::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
  }
  std::u16string path;
  if (!JoinSafePath(base, name, &path)) return 0;
  if (path.size() >= static_cast<size_t>(SETUP_MAX_PATH)) std::abort();
  if (path.compare(0, base.size(), base) != 0) std::abort();
  std::u16string rest = path.substr(base.size());
  if (rest.empty() || rest[0] == u'/') std::abort();
  size_t start = 0;
  for (;;) {
    size_t end = rest.find(u'/', start);
    std::u16string part = rest.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (part == u"..") std::abort();
    for (char16_t c : part) {
      if (c < 0x20 || c == 0x7F || c == u'\\') std::abort();
    }
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return 0;
}
