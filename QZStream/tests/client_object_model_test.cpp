/*
 * Checks the stream client classes without a network: how the DVR live client and the camera
 * client turn a user record into a view right and a client state, which server type each
 * factory-made client reports, the values a new client starts with, and how the text setters cut
 * what they are given. Small probe structs derive from the clients to read protected fields that
 * have no getter. The view right test drives each table row through Init, an optional denying
 * call, and then InitUserViewRight on the row's record, in that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FactoryManager.h"
#include "Mp4FileStreamClient.h"
#include "Mp4PlaybackClient.h"
#include "Mp4StreamClient.h"
#include "QZCamStreamClient.h"
#include "record_fixture.h"

namespace {

// The clients with their viewing right and user copy in view.
struct DvrProbe : CMp4StreamClient {
  int ViewRight() { return m_bViewRight; }
  const _USERINFO& UserCopy() { return m_UserInfo; }
};
// The camera client is checked only for its right; its user copy is not compared.
struct CameraProbe : CQZCamStreamClient {
  int ViewRight() { return m_bViewRight; }
};

// e is zeroed first and strncpy copies at most size less one bytes, so the host always ends in a
// zero byte, even when a longer host is cut.
_RIGHT_ENTRY Entry(BYTE kind, const char* host, DWORD value) {
  _RIGHT_ENTRY e{};
  e.byKind = kind;
  std::strncpy(e.szHost, host, sizeof e.szHost - 1);
  e.dwValue = value;
  return e;
}

// One row gives the user record to build, the client kind and camera, and the right and state the
// client must end with. In every row a right of 1 goes with state 0 and a right of 0 with state 2.
struct RightCase {
  const char* what;
  bool camera;           // the camera client, else the DVR live client
  int cameraId;
  bool noRecord;
  DWORD restricted;
  bool noList;
  LONG count;            // word 19; the entries below are what the list holds
  std::vector<_RIGHT_ENTRY> entries;
  bool deniedBefore;     // an earlier call took the right away
  int viewRight;
  int clientState;
};

const char kServer[] = "192.168.0.20";

// Kind 2 entries are read by the DVR client as a camera bit mask and kind 80 entries by the camera
// client as a plain value. The two count-below-1 rows differ only in deniedBefore, so they show an
// empty count leaving whatever right the client already had. The camera 33 rows expect bit 1, the
// same bit as 33 mod 32.
const RightCase kRightCases[] = {
    {"null record", false, 3, true, 1, false, 0, {}, false, 0, 2},
    {"null record, camera", true, 3, true, 1, false, 0, {}, false, 0, 2},
    {"unrestricted user", false, 3, false, 0, false, 1, {Entry(2, kServer, 0)}, true, 1, 0},
    {"no entry list", false, 3, false, 1, true, 1, {}, true, 1, 0},
    {"count below 1 keeps the right", false, 3, false, 1, false, 0, {Entry(2, kServer, 0)}, true, 0, 2},
    {"count below 1 keeps the first right", false, 3, false, 1, false, -1, {Entry(2, kServer, 0)}, false, 1, 0},
    {"no entry for this server", false, 3, false, 1, false, 2,
     {Entry(2, "192.168.0.21", 0), Entry(80, kServer, 0)}, true, 0, 2},
    {"host compared case by case", true, 3, false, 1, false, 1, {Entry(80, "SERVER", 1)}, true, 0, 2},
    {"DVR mask holds the camera bit", false, 3, false, 1, false, 1, {Entry(2, kServer, 1u << 3)}, true, 1, 0},
    {"DVR mask lacks the camera bit", false, 3, false, 1, false, 1, {Entry(2, kServer, ~(1u << 3))}, false, 0, 2},
    {"camera 33 uses bit 1", false, 33, false, 1, false, 1, {Entry(2, kServer, 1u << 1)}, true, 1, 0},
    {"camera 33 without bit 1", false, 33, false, 1, false, 1, {Entry(2, kServer, ~(1u << 1))}, false, 0, 2},
    {"first entry of the server decides", false, 3, false, 1, false, 2,
     {Entry(2, kServer, 0), Entry(2, kServer, ~0u)}, false, 0, 2},
    {"camera entry value 1", true, 3, false, 1, false, 2,
     {Entry(2, kServer, 0), Entry(80, kServer, 1)}, true, 1, 0},
    {"camera entry value 0", true, 3, false, 1, false, 1, {Entry(80, kServer, 0)}, false, 0, 2},
    {"camera ignores DVR entries", true, 3, false, 1, false, 1, {Entry(2, kServer, ~0u)}, true, 0, 2},
};

TEST(ViewRight, EachClientKindAppliesTheUserRecord) {
  for (const RightCase& c : kRightCases) {
    std::vector<_RIGHT_ENTRY> entries = c.entries;
    _USERINFO user{};
    // Every word is non-zero, so a user copy that skips or zeroes any word fails the memcmp below.
    for (int w = 0; w < 24; ++w) user.dwWords[w] = 0xA0 + w;  // words the library does not read
    user.dwWords[USERINFO_RESTRICTED_WORD] = c.restricted;
    user.dwWords[USERINFO_ENTRY_COUNT_WORD] = static_cast<DWORD>(c.count);
    user.pRightEntries = c.noList ? nullptr : entries.data();
    _USERINFO* record = c.noRecord ? nullptr : &user;

    // A restricted record with one zero entry of the client's own kind, used to take the right
    // away before the row's own record is applied.
    _USERINFO denied{};
    denied.dwWords[USERINFO_RESTRICTED_WORD] = 1;
    denied.dwWords[USERINFO_ENTRY_COUNT_WORD] = 1;
    _RIGHT_ENTRY none = Entry(c.camera ? 80 : 2, kServer, 0);
    denied.pRightEntries = &none;

    // Starting at -1 means a row whose lambda never ran cannot pass by chance.
    int viewRight = -1;
    int state = -1;
    // A generic lambda, since the two probes share no base that exposes ViewRight.
    auto apply = [&](auto* client) {
      client->Init(kServer, c.cameraId);
      if (c.deniedBefore) client->InitUserViewRight(&denied);
      client->InitUserViewRight(record);
      viewRight = client->ViewRight();
      state = client->GetClientState();
    };
    if (c.camera) {
      std::unique_ptr<CameraProbe> client(new CameraProbe);
      apply(client.get());
    } else {
      std::unique_ptr<DvrProbe> client(new DvrProbe);
      apply(client.get());
      // A null record leaves nothing to copy, so the copy is compared only when a record was
      // given.
      if (record) {
        EXPECT_EQ(std::memcmp(&client->UserCopy(), &user, sizeof user), 0) << c.what;
      }
    }
    EXPECT_EQ(viewRight, c.viewRight) << c.what;
    EXPECT_EQ(state, c.clientState) << c.what;
  }
}

TEST(ClientObjectModel, GetClientTypeNamesEachKind) {
  CFactoryManager* manager = CFactoryManager::GetFactoryManager();
  // The factory must be initialised before it creates clients; a failed init stops the test here.
  ASSERT_EQ(manager->InitFactoryManager(), 1);
  struct Case {
    CStreamClient* client;
    _SERVER_TYPE type;
  } cases[] = {
      {manager->CreateDVRStreamClient(), DVR_SERVER},
      {manager->CreateDVRFileStreamClient(), QZCAM_SERVER},
      {manager->CreateQZCamStreamClient(), QZCAM_SERVER},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.client, nullptr);
    EXPECT_EQ(c.client->GetClientType(), c.type);
    // Clients come from the manager and go back through it rather than by delete.
    manager->FreeStreamClient(c.client);
  }
}

// Both client kinds are checked against the same defaults through the base pointer, before any
// InitClient; a login on such a client returns 0.
TEST(ClientObjectModel, NewClientsStartAtTheirDefaults) {
  auto dvr = std::make_unique<CMp4StreamClient>();
  auto camera = std::make_unique<CQZCamStreamClient>();
  for (CStreamClient* c : {static_cast<CStreamClient*>(dvr.get()), static_cast<CStreamClient*>(camera.get())}) {
    EXPECT_EQ(c->GetScreenID(), 255);
    EXPECT_EQ(c->GetPlayState(), 5);
    EXPECT_EQ(c->GetPlayRate(), 1);
    EXPECT_EQ(c->GetDisplayFalg(), 1);
    EXPECT_EQ(c->GetPreviewVideoFlag(), 1);
    EXPECT_EQ(c->GetStreamId(), MAIN_STREAM);
    EXPECT_EQ(c->GetMsgWndHandel(), nullptr);
    EXPECT_EQ(c->OnGetMarkID(), 0xFFFFFFFFu);
    EXPECT_EQ(c->GetClientState(), 0);
    EXPECT_EQ(c->IsRecording(), 0);
    EXPECT_EQ(c->HasStartClient(), 0);
    EXPECT_EQ(c->OnValidateUser(), 0);
    EXPECT_EQ(c->GetScheduleRecordState(0, 0), 0) << "no schedule before the first load";
    ASSERT_NE(c->GetStreamClientInfo(), nullptr);
    EXPECT_EQ(c->GetStreamClientInfo()->dwWord0, 0u);
    EXPECT_EQ(c->GetStreamClientInfo()->dwWord1, 1u);
    EXPECT_NE(c->GetStreamClientInfo()->dwTime, 0u);
  }
  EXPECT_EQ(dvr->GetSocket(), INVALID_SOCKET);
  // On a fresh DVR client, ReConnect returns 1 while Init with a null server returns 0.
  EXPECT_EQ(dvr->ReConnect(), 1);
  EXPECT_EQ(dvr->Init(nullptr, 1), 0);
  std::unique_ptr<CMp4FileStreamClient> file(new CMp4FileStreamClient);
  EXPECT_EQ(file->IsPlayOver(), 0);
  EXPECT_STREQ(file->GetFilePath(), "");
}

// Without a save folder the recording does not start, and nothing is made.
TEST(ClientObjectModel, RecordTypeGoesWithBeginRecord) {
  // Collects the debug lines written during this test, so the test can look for a given text among
  // them.
  rectest::DebugLines debug;
  auto client = std::make_unique<CMp4StreamClient>();
  // The type is kept even though the recording does not start on this client.
  client->BeginRecord(5);
  EXPECT_EQ(client->GetRecordType(), 5);
  EXPECT_EQ(client->IsRecording(), 0);
  // A client that was never started makes no attempt at a file, so no line about the missing save
  // folder is written.
  EXPECT_TRUE(debug.With("no save folder set").empty()) << "a client not started tries no file";
  client->SetRecordType(7);
  EXPECT_EQ(client->GetRecordType(), 7);
}

// Exposes the text fields that have no getter.
struct TextProbe : CMp4FileStreamClient {
  // Each getter returns the field itself, so its text is read after the last set.
  const char* SaveDir() { return m_szRecordSaveDir; }
  const char* User() { return m_szUser; }
  const char* Password() { return m_szPassword; }
};

// Every text setter keeps at most its field's size less one byte, and never
// half of a UTF-8 character.
TEST(ClientObjectModel, TextSettersCutAtTheirFields) {
  using Set = void (*)(TextProbe&, const char*);
  using Get = const char* (*)(TextProbe&);
  struct Setter {
    const char* what;
    size_t keep;
    Set set;
    Get get;
  } setters[] = {
      {"location", 63, [](TextProbe& c, const char* t) { c.SetLocation(t); },
       [](TextProbe& c) -> const char* { return c.GetLocation(); }},
      {"server name", 47, [](TextProbe& c, const char* t) { c.SetServerName(t); },
       [](TextProbe& c) -> const char* { return c.GetServerName(); }},
      {"save folder", 127, [](TextProbe& c, const char* t) { c.SetRecordSaveDir(t); },
       [](TextProbe& c) { return c.SaveDir(); }},
      {"user", 23, [](TextProbe& c, const char* t) { c.SetUserAndPassword(t, "pw"); },
       [](TextProbe& c) { return c.User(); }},
      {"password", 23, [](TextProbe& c, const char* t) { c.SetUserAndPassword("user", t); },
       [](TextProbe& c) { return c.Password(); }},
      {"remote file path", 259, [](TextProbe& c, const char* t) { c.SetMp4FilePath(t); },
       [](TextProbe& c) -> const char* { return c.GetFilePath(); }},
  };
  // The five cases run in turn on one client, so each set must replace the longer text left by the
  // one before.
  for (const Setter& s : setters) {
    const std::string exact(s.keep, 'a');
    // keep-1 bytes plus a two-byte character gives keep+1 bytes, and a cut at keep would split the
    // character. For the save folder, 126 'b' then 0xC3 0xA9 makes 128 bytes; keeping byte 127
    // would leave the lead byte alone, so only 126 are kept.
    const std::string straddling = std::string(s.keep - 1, 'b') + "\xC3\xA9";  // 'e' acute across the cut
    struct Case {
      std::string text;
      std::string kept;
    } cases[] = {
        {"short", "short"},
        {exact, exact},
        {exact + "z", exact},
        {std::string(300, 'c'), std::string(s.keep, 'c')},
        {straddling, std::string(s.keep - 1, 'b')},
    };
    // A fresh client for each setter, so no setter sees another's text.
    std::unique_ptr<TextProbe> client(new TextProbe);
    for (const Case& c : cases) {
      s.set(*client, c.text.c_str());
      EXPECT_EQ(s.get(*client), c.kept) << s.what << " given " << c.text.size() << " bytes";
    }
    // Run after the cases, so the null has a non-empty value to clear.
    s.set(*client, nullptr);
    EXPECT_STREQ(s.get(*client), "") << s.what << ": null clears";
  }
}

}  // namespace
