// Library load and unload.
//
// Load, in this order: the factory manager (priority 101), the schedule
// database object g_RecordDao (priority 102, RecordDao.cpp), then the attach
// step. The attach step has no priority, so it is not ordered against other
// files' initialisers without one: what it calls must not rely on
// namespace-scope objects that need dynamic initialisation (it uses
// function-local statics).
//
// Unload: the detach step, then the run time's exit list destroys
// g_RecordDao, closing the database.
#include "FactoryManager.h"
#include "core/startup.h"
#include "library/ProcessGlobals.h"

namespace {

__attribute__((constructor(101))) void FactoryManagerStaticInit() { CFactoryManager::GetFactoryManager(); }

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
