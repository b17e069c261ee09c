// Library load and unload.
//
// Load, in this order: the platform layer's objects (priority 101), the
// factory manager (priority 102), the schedule database object g_RecordDao
// (priority 103, RecordDao.cpp), then the attach step. The attach step has no priority, so it is not ordered against other
// files' initialisers without one: what it calls must not rely on
// namespace-scope objects that need dynamic initialisation (it uses
// function-local statics).
//
// Unload: the detach step, then the run time's exit list destroys
// g_RecordDao, closing the database.
//
// Both run under the dynamic loader's lock, so neither may wait for a lock
// that another thread can hold while it loads a library. ALSA's
// configuration lock is one (SDL's device-scanning thread loads ALSA's
// modules under it): the attach leaves an SDL device to the player's first
// block. Closing the device at detach takes no such lock.
#include "FactoryManager.h"
#include "core/startup.h"
#include "library/ProcessGlobals.h"

namespace {

__attribute__((constructor(102))) void FactoryManagerStaticInit() { CFactoryManager::GetFactoryManager(); }

__attribute__((constructor)) void ProcessAttach() {
  com::CoInitialize(nullptr);
  CreateAudioGlobals();
  CreateDecoderLock();
}

// The manager goes with the library: nothing can reach it after unload.
__attribute__((destructor)) void ProcessDetach() {
  FreeAudioGlobals();
  DeleteDecoderLock();
  com::CoUninitialize();
  winsock::WSACleanup();
  CFactoryManager::DeleteFactoryManager();
}

}  // namespace
