/*
 * Gives the DVR and QZCam factories their client builders: each Create call builds one concrete
 * client through MakeClient, which turns any constructor exception into a null result, so callers
 * test for null rather than catch. The QZCam factory makes no playback client.
 */
#include "Factory.h"

#include "Mp4FileStreamClient.h"
#include "Mp4PlaybackClient.h"
#include "Mp4StreamClient.h"
#include "QZCamStreamClient.h"
#include "client/CallGuard.h"
#include "client/LibraryHeap.h"

namespace {

// A new client, or null when its memory, its descriptors or any other part
// a constructor makes cannot be had.
template <class Client>
Client* MakeClient() {
  try {
    return new Client;
  } catch (...) {
    return CallFailed<Client*>("Create client", nullptr);
  }
}

}  // namespace

CFactory::CFactory() = default;
CFactory::~CFactory() = default;
// Because this is noexcept, a null from LibraryAlloc makes the new expression yield null without
// running a constructor, and the manager's null checks rely on that.
void* CFactory::operator new(size_t size) noexcept { return LibraryAlloc(size); }
void CFactory::operator delete(void* p) noexcept { LibraryFree(p); }

CDVRFactory::CDVRFactory() = default;
CDVRFactory::~CDVRFactory() = default;
CStreamClient* CDVRFactory::CreateStreamClient() { return MakeClient<CMp4StreamClient>(); }
CPlaybackClient* CDVRFactory::CreatePlaybackClient() { return MakeClient<CMp4PlaybackClient>(); }
CStreamClient* CDVRFactory::CreateFileStreamClient() { return MakeClient<CMp4FileStreamClient>(); }

CQZCamFactory::CQZCamFactory() = default;
CQZCamFactory::~CQZCamFactory() = default;
CStreamClient* CQZCamFactory::CreateStreamClient() { return MakeClient<CQZCamStreamClient>(); }
CPlaybackClient* CQZCamFactory::CreatePlaybackClient() { return nullptr; }
