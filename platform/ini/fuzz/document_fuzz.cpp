// Parses arbitrary bytes as an INI file, sets one value and checks that the
// value reads back and that the serialised file parses to the same lookups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ini/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ini::Document doc(bytes);
  if (doc.Serialize() != bytes) std::abort();  // an untouched file round-trips exactly
  std::u16string value;
  doc.Find(u"version", u"language", &value);
  if (!doc.Set(u"version", u"language", u"\"7\"")) std::abort();
  if (!doc.Find(u"version", u"language", &value) || value != u"7") std::abort();
  ini::Document again(doc.Serialize());
  if (!again.Find(u"version", u"language", &value) || value != u"7") std::abort();
  return 0;
}
