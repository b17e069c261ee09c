// CFactoryManager: the process-wide singleton through which the host makes
// and frees every client. It exists from library load on; the host calls
// InitFactoryManager once, then the Create... and Free... operations.
//
// Ownership: the manager owns both factories; the host owns each client from
// its Create... call to its Free... call. Call from the host's thread.
#pragma once

#include <cstddef>

#include "QZExport.h"

class CFactory;
class CStreamClient;
class CPlaybackClient;

class QZ_API CFactoryManager {
 public:
  // The singleton; made first when there is none.
  static CFactoryManager* GetFactoryManager();
  // Destroys the singleton and both factories; GetFactoryManager then makes a
  // new manager without factories.
  static void DeleteFactoryManager();

  virtual ~CFactoryManager();
  CFactoryManager(const CFactoryManager&) = delete;  // the manager owns its factories
  CFactoryManager& operator=(const CFactoryManager&) = delete;

  // Makes the DVR and the camera factory: 1 when both exist. A second call
  // keeps the factories it finds.
  int InitFactoryManager();
  // Each gives null before InitFactoryManager or when memory runs out.
  CStreamClient* CreateDVRStreamClient();
  CPlaybackClient* CreateDVRPlaybackClient();
  CStreamClient* CreateDVRFileStreamClient();
  CStreamClient* CreateQZCamStreamClient();
  CPlaybackClient* CreateQZCamPlaybackClient();  // always null
  // Stop (for a live client) and destroy a client; null is ignored.
  void FreeStreamClient(CStreamClient* client);
  void FreePlaybackClient(CPlaybackClient* client);

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  static CFactoryManager* m_pFactoryManager;

 protected:
  CFactoryManager();

  CFactory* m_pDVRFactory;
  CFactory* m_pQZCamFactory;
};
