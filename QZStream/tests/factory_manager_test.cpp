/*
 * Checks the factory manager's singleton lifetime and how it creates clients. Every Create call
 * gives null until InitFactoryManager has made both factories, and a second init keeps the
 * factories it already has. When malloc fails during init or creation, the call gives 0 or null.
 * ManagerProbe derives from the manager so the tests can read its two factory pointers. The
 * fixture saves the static singleton pointer before each test and restores it after, because the
 * probe's constructor and DeleteFactoryManager both clear it.
 */
#include <gtest/gtest.h>

#include "Factory.h"
#include "FactoryManager.h"
#include "PlaybackClient.h"
#include "StreamClient.h"
#include "core/syscalls.h"

namespace {

using core::testing::Call;
using core::testing::FailNth;

// A manager of the test's own, with its factories in view. Making one clears
// the singleton pointer, so the test puts it back.
struct ManagerProbe : CFactoryManager {
  CFactory* Dvr() { return m_pDVRFactory; }
  CFactory* Camera() { return m_pQZCamFactory; }
};

class FactoryManager : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CFactoryManager::m_pFactoryManager; }
  void TearDown() override { CFactoryManager::m_pFactoryManager = saved_; }
  CFactoryManager* saved_ = nullptr;
};

TEST_F(FactoryManager, SingletonLivesUntilDeleted) {
  CFactoryManager* first = CFactoryManager::GetFactoryManager();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CFactoryManager::GetFactoryManager(), first);
  ASSERT_EQ(first->InitFactoryManager(), 1);

  CFactoryManager::DeleteFactoryManager();
  EXPECT_EQ(CFactoryManager::m_pFactoryManager, nullptr);
  CFactoryManager::DeleteFactoryManager();  // nothing left to delete

  CFactoryManager* second = CFactoryManager::GetFactoryManager();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->CreateDVRStreamClient(), nullptr) << "a new manager has no factories";
  EXPECT_EQ(second->CreateQZCamStreamClient(), nullptr);
  ASSERT_EQ(second->InitFactoryManager(), 1);
  CStreamClient* client = second->CreateQZCamStreamClient();
  EXPECT_NE(client, nullptr);
  second->FreeStreamClient(client);
  // `first` may be the very instance saved at SetUp, and it is now deleted, so the live second
  // instance is the one TearDown restores as the singleton.
  saved_ = second;
}

TEST_F(FactoryManager, CreateBeforeInitGivesNull) {
  ManagerProbe manager;
  EXPECT_EQ(CFactoryManager::m_pFactoryManager, nullptr) << "the constructor clears the singleton pointer";
  EXPECT_EQ(manager.CreateDVRStreamClient(), nullptr);
  EXPECT_EQ(manager.CreateDVRPlaybackClient(), nullptr);
  EXPECT_EQ(manager.CreateDVRFileStreamClient(), nullptr);
  EXPECT_EQ(manager.CreateQZCamStreamClient(), nullptr);
  EXPECT_EQ(manager.CreateQZCamPlaybackClient(), nullptr);
  // Freeing null on a manager that was never initialised must return quietly.
  manager.FreeStreamClient(nullptr);
  manager.FreePlaybackClient(nullptr);
}

TEST_F(FactoryManager, SecondInitKeepsTheFactories) {
  ManagerProbe manager;
  ASSERT_EQ(manager.InitFactoryManager(), 1);
  CFactory* dvr = manager.Dvr();
  CFactory* camera = manager.Camera();
  ASSERT_EQ(manager.InitFactoryManager(), 1);
  EXPECT_EQ(manager.Dvr(), dvr);
  EXPECT_EQ(manager.Camera(), camera);
  EXPECT_EQ(manager.CreateQZCamPlaybackClient(), nullptr) << "cameras have no playback client";
}

TEST_F(FactoryManager, FailedAllocationsGiveZeroOrNull) {
  {
    ManagerProbe manager;
    // The first malloc made through the system-call table fails while `fail` lives, and Calls()
    // counts every malloc it sees.
    FailNth fail(Call::Malloc, 1);
    EXPECT_EQ(manager.InitFactoryManager(), 0);
    EXPECT_EQ(manager.Dvr(), nullptr);
    EXPECT_EQ(manager.Camera(), nullptr);
    EXPECT_EQ(fail.Calls(), 1) << "no camera factory is tried without the DVR factory";
  }
  ManagerProbe manager;
  {
    // Here the second malloc fails, so the DVR factory is made and the camera factory is not, yet
    // init still reports 0.
    FailNth fail(Call::Malloc, 2);
    EXPECT_EQ(manager.InitFactoryManager(), 0);
    EXPECT_NE(manager.Dvr(), nullptr) << "the DVR factory stays stored";
    EXPECT_EQ(manager.Camera(), nullptr);
  }
  // Once allocation works again init succeeds, and the DVR factory stored by the failed attempt is
  // still there.
  ASSERT_EQ(manager.InitFactoryManager(), 1);

  struct Case {
    const char* what;
    // Each result is only compared with null, so stream and playback creators share one signature
    // returning void*.
    void* (*create)(CFactoryManager&);
  } cases[] = {
      {"DVR live", [](CFactoryManager& m) -> void* { return m.CreateDVRStreamClient(); }},
      {"DVR remote file", [](CFactoryManager& m) -> void* { return m.CreateDVRFileStreamClient(); }},
      {"camera", [](CFactoryManager& m) -> void* { return m.CreateQZCamStreamClient(); }},
      {"playback", [](CFactoryManager& m) -> void* { return m.CreateDVRPlaybackClient(); }},
  };
  // Each creation path gets its own first-malloc failure and must hand back null.
  for (const Case& c : cases) {
    FailNth fail(Call::Malloc, 1);
    EXPECT_EQ(c.create(manager), nullptr) << c.what;
  }
}

}  // namespace
