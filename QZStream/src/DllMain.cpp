#include "ProcessGlobals.h"

// What DllMain does at process attach and detach, run by the loader's
// constructor and destructor hooks of the shared object.
namespace {

__attribute__((constructor)) void ProcessAttach() {
  CreateAudioGlobals();
  CreateDecoderLock();
}

__attribute__((destructor)) void ProcessDetach() {
  FreeAudioGlobals();
  DeleteDecoderLock();
}

}  // namespace
