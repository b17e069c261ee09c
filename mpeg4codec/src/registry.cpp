// The process-wide list of codec records. Registration may run on several
// threads at once (every decoder open registers again), so the list is
// walked and extended under one lock; records already listed stay where
// they are.
#include <mutex>

#include "registry.h"

namespace {

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
mrv_codec* g_codec_list = nullptr;  // guarded by RegistryLock()

}  // namespace

const char mrv_mpeg4_name[] = "mpeg4";

void mrv_register_codec(mrv_codec* codec) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  mrv_codec** link = &g_codec_list;
  for (; *link != nullptr; link = &(*link)->next) {
    if (*link == codec) return;
  }
  codec->next = nullptr;
  *link = codec;
}

int mrv_register_all() {
  mrv_register_codec(&mrv_mpeg4_encoder);
  mrv_register_codec(&mrv_mpeg4_decoder);
  return 0;
}

const mrv_codec* mrv_first_codec() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  return g_codec_list;
}

const mrv_codec* mrv_find_encoder(int id) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  for (const mrv_codec* codec = g_codec_list; codec != nullptr; codec = codec->next) {
    if (codec->encode != nullptr && codec->id == id) return codec;
  }
  return nullptr;
}

const mrv_codec* mrv_find_openable(int id) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  for (const mrv_codec* codec = g_codec_list; codec != nullptr; codec = codec->next) {
    if ((codec->encode != nullptr || codec->decode != nullptr) && codec->id == id) return codec;
  }
  return nullptr;
}
