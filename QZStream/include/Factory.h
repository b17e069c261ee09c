// The client factories, one per device family. Only the factory manager
// (FactoryManager.h) makes and uses them.
#pragma once

#include <cstddef>

#include "QZExport.h"

class CStreamClient;
class CPlaybackClient;

class QZ_API CFactory {
 public:
  CFactory();
  virtual ~CFactory();
  // A freshly constructed client, or null when memory runs out.
  virtual CStreamClient* CreateStreamClient() = 0;
  virtual CPlaybackClient* CreatePlaybackClient() = 0;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
};

// DVR servers: live, playback and remote-file clients.
class QZ_API CDVRFactory : public CFactory {
 public:
  CDVRFactory();
  ~CDVRFactory() override;
  CStreamClient* CreateStreamClient() override;      // a CMp4StreamClient
  CPlaybackClient* CreatePlaybackClient() override;  // a CMp4PlaybackClient
  virtual CStreamClient* CreateFileStreamClient();   // a CMp4FileStreamClient
};

// Network cameras: live clients only.
class QZ_API CQZCamFactory : public CFactory {
 public:
  CQZCamFactory();
  ~CQZCamFactory() override;
  CStreamClient* CreateStreamClient() override;      // a CQZCamStreamClient
  CPlaybackClient* CreatePlaybackClient() override;  // null: cameras have no playback client
};
