#include "decode/DecoderLock.h"

#include <dlfcn.h>

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

core::CriticalSection* g_pDecoderLock = nullptr;

namespace {

// libavcodec's dependencies (libgomp and pixman among them) allocate at load
// and free nothing at unload, so each unload of this library would strand
// their blocks. libavcodec is held loaded for the life of the process.
void KeepCodecLibraryLoaded() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&avcodec_version), &info) != 0 && info.dli_fname != nullptr)
    dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

void CreateDecoderLock() {
  KeepCodecLibraryLoaded();
  if (g_pDecoderLock == nullptr) g_pDecoderLock = new (std::nothrow) core::CriticalSection;
}

void DeleteDecoderLock() {
  delete g_pDecoderLock;
  g_pDecoderLock = nullptr;
}
