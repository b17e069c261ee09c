/*
 * Holds one process-wide manager that owns a DVR factory and a QZCam factory and hands out clients
 * through them. GetFactoryManager makes the manager on its first call, and InitFactoryManager then
 * makes the factories. Each Create call returns null while its factory is missing.
 * DeleteFactoryManager frees the manager and, through its destructor, both factories, while the
 * Free calls delete clients directly.
 */
#include "FactoryManager.h"

#include "Factory.h"
#include "PlaybackClient.h"
#include "StreamClient.h"
#include "client/LibraryHeap.h"

// Filled by the load-time initialiser (DllMain.cpp).
CFactoryManager* CFactoryManager::m_pFactoryManager = nullptr;

CFactoryManager::CFactoryManager() : m_pDVRFactory(nullptr), m_pQZCamFactory(nullptr) {
  m_pFactoryManager = nullptr;
}

CFactoryManager::~CFactoryManager() {
  delete m_pDVRFactory;
  m_pDVRFactory = nullptr;
  delete m_pQZCamFactory;
  m_pQZCamFactory = nullptr;
}

void* CFactoryManager::operator new(size_t size) noexcept { return LibraryAlloc(size); }
void CFactoryManager::operator delete(void* p) noexcept { LibraryFree(p); }

CFactoryManager* CFactoryManager::GetFactoryManager() {
  if (m_pFactoryManager == nullptr) {
    // A null from the noexcept allocator leaves the pointer null, so the next call tries again.
    CFactoryManager* manager = new CFactoryManager;
    m_pFactoryManager = manager;
  }
  return m_pFactoryManager;
}

void CFactoryManager::DeleteFactoryManager() {
  if (m_pFactoryManager == nullptr) return;
  delete m_pFactoryManager;
  m_pFactoryManager = nullptr;
}

// Returns 1 once both factories exist and 0 if either allocation fails; factories already made are
// kept, so calling it again only fills in what is missing.
int CFactoryManager::InitFactoryManager() {
  if (m_pDVRFactory == nullptr) m_pDVRFactory = new CDVRFactory;
  if (m_pDVRFactory == nullptr) return 0;
  if (m_pQZCamFactory == nullptr) m_pQZCamFactory = new CQZCamFactory;
  return m_pQZCamFactory ? 1 : 0;
}

CStreamClient* CFactoryManager::CreateDVRStreamClient() {
  return m_pDVRFactory ? m_pDVRFactory->CreateStreamClient() : nullptr;
}

CPlaybackClient* CFactoryManager::CreateDVRPlaybackClient() {
  return m_pDVRFactory ? m_pDVRFactory->CreatePlaybackClient() : nullptr;
}

// The DVR factory is always a CDVRFactory.
CStreamClient* CFactoryManager::CreateDVRFileStreamClient() {
  return m_pDVRFactory ? static_cast<CDVRFactory*>(m_pDVRFactory)->CreateFileStreamClient() : nullptr;
}

CStreamClient* CFactoryManager::CreateQZCamStreamClient() {
  return m_pQZCamFactory ? m_pQZCamFactory->CreateStreamClient() : nullptr;
}

CPlaybackClient* CFactoryManager::CreateQZCamPlaybackClient() {
  return m_pQZCamFactory ? m_pQZCamFactory->CreatePlaybackClient() : nullptr;
}

// A live client's destructor stops it before its memory goes.
void CFactoryManager::FreeStreamClient(CStreamClient* client) { delete client; }
void CFactoryManager::FreePlaybackClient(CPlaybackClient* client) { delete client; }
