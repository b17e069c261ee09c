#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "ExtractDlg.h"
#include "LanguageDlg.h"
#include "RarExtraction.h"
#include "Resources.h"
#include "SetupDlg.h"
#include "ini/ini.h"
#include "setup_test_support.h"

namespace setuptest {
namespace {

using ui::Action;

const std::string kFixtures = SETUP_FIXTURES_DIR;
const std::u16string kFailed = u"Extract setup files Failed!";

int g_exitCode = 0;
void RecordExit(int code) { g_exitCode = code; }

class Extraction : public SetupRoot {
 protected:
  void SetUp() override {
    SetupRoot::SetUp();
    g_pfnExitProcess = RecordExit;
    g_exitCode = 0;
  }
  std::string Archive() const { return installer_ + "data/Setup.rar"; }
  void Install(const std::string& fixture) { Write(Archive(), Read(kFixtures + "/" + fixture)); }
  // Runs the unpacking as the main dialog does; the script answers what the
  // worker raises, then waits for the window, then answers the failure box.
  int Prepare(CSetupDlg& dialog, std::vector<Action> script) {
    Script(std::move(script));
    return dialog.PrepareSetupFiles();
  }
  std::string Unpacked(const CSetupDlg& d, const std::string& rel) const { return N(d.m_strTempFolder) + rel; }
};

TEST_F(Extraction, NormalSetUnpacksWithTheLanguageWritten) {
  Install("set.rar");
  Write(installer_ + "logo/logo.bmp", "LOGO-BESIDE-SETUP");
  g_nWizardLanguage = 1;
  CSetupDlg dialog;
  ASSERT_EQ(Prepare(dialog, {Action::TicksUntilEnd(3, 200000)}), 1);
  EXPECT_TRUE(Boxes().empty());
  const std::string ini = Unpacked(dialog, "Setup/version.ini");
  EXPECT_EQ(ini::GetPrivateProfileIntW(u"version", u"language", -1, U(ini).c_str()), 1u);
  EXPECT_EQ(LookupText(U(ini), u"version", u"dvr version", u"V1.0", 16), u"V2.3") << "the set's keys stay";
  EXPECT_EQ(g_strLanguageSection, u"portuguese");
  EXPECT_EQ(g_strLanguageIni, U(ini));
  EXPECT_EQ(Read(Unpacked(dialog, "Setup/dvr/bmp/logo.bmp")), "LOGO-BESIDE-SETUP");
  EXPECT_EQ(Read(Unpacked(dialog, "Setup/tesmar/logo.bmp")), "LOGO-BESIDE-SETUP");
  EXPECT_EQ(Read(Unpacked(dialog, "Setup/dvr/middle.dat")).size(), 200u * 18);
  EXPECT_EQ(N(g_szSetupFilesFolder), Unpacked(dialog, "Setup/"));
  EXPECT_EQ(dialog.m_strTempFolder.rfind(U(tmp_ + "/QZ-"), 0), 0u) << "a fresh private folder";
  std::string temp = N(dialog.m_strTempFolder);
  dialog.OnDestroy();
  EXPECT_FALSE(core::PathExists(temp));
}

TEST_F(Extraction, SetWithoutVersionIniGetsTheOneKeyAndLogosStayWithoutALogo) {
  Install("noversion.rar");
  g_nWizardLanguage = 3;
  CSetupDlg dialog;
  ASSERT_EQ(Prepare(dialog, {Action::TicksUntilEnd(3, 200000)}), 1);
  EXPECT_EQ(Read(Unpacked(dialog, "Setup/version.ini")), "[version]\nlanguage=3\n");
  EXPECT_EQ(Read(Unpacked(dialog, "Setup/dvr/bmp/logo.bmp")), "ARCHIVE-LOGO-DVR");
  EXPECT_EQ(Read(Unpacked(dialog, "Setup/tesmar/logo.bmp")), "ARCHIVE-LOGO-TESMAR");
  EXPECT_EQ(g_strLanguageSection, u"traditional");
  dialog.OnDestroy();
}

TEST_F(Extraction, LinkEntriesAreSkipped) {
  Install("links.rar");
  CSetupDlg dialog;
  ASSERT_EQ(Prepare(dialog, {Action::TicksUntilEnd(3, 200000)}), 1);
  EXPECT_FALSE(core::PathExists(Unpacked(dialog, "Setup/outside-link")));
  EXPECT_FALSE(core::PathExists(Unpacked(dialog, "Setup/folder-link")));
  EXPECT_TRUE(core::FileExists(Unpacked(dialog, "Setup/dvr/middle.dat")));
  dialog.OnDestroy();
}

// Each broken archive: the worker's boxes in order, then the failure box;
// nothing is left in the temporary root.
TEST_F(Extraction, BrokenArchivesFailAndLeaveNoTemporaryFolder) {
  const std::string set = Read(kFixtures + "/set.rar");
  const size_t middle = set.find("MIDDLE-ENTRY-0100");
  ASSERT_NE(middle, std::string::npos) << "the set is stored";
  std::string crc = set;
  crc[middle] ^= 0x20;
  struct Case {
    const char* what;
    std::string bytes;  // empty: no archive at all ("folder": a folder in its place)
    std::vector<std::u16string> workerBoxes;
  } cases[] = {
      {"missing", "", {u"Cannot open " + U(Archive()) + u"."}},
      {"a folder", "folder", {u"Cannot open " + U(Archive()) + u"."}},
      {"not a RAR archive", std::string(4000, 'x'), {U(Archive()) + u" is not RAR archive."}},
      {"CRC error in the middle entry", crc, {u"CRC error"}},
      {"cut in the middle entry", set.substr(0, middle + 100), {u"CRC error"}},
      {"encrypted headers", Read(kFixtures + "/headers.rar"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(Archive().c_str());
    rmdir(Archive().c_str());
    if (c.bytes == "folder") {
      ASSERT_EQ(mkdir(Archive().c_str(), 0755), 0);
    } else if (!c.bytes.empty()) {
      Write(Archive(), c.bytes);
    }
    std::vector<Action> script;
    for (size_t i = 0; i < c.workerBoxes.size(); ++i) script.push_back(Action::AnswerBox(ui::IDOK));
    script.push_back(Action::TicksUntilEnd(3, 200000));
    script.push_back(Action::AnswerBox(ui::IDOK));
    CSetupDlg dialog;
    EXPECT_EQ(Prepare(dialog, script), 0);
    std::vector<std::u16string> expected = c.workerBoxes;
    expected.push_back(kFailed);
    EXPECT_EQ(Boxes(), expected);
    EXPECT_TRUE(dialog.m_strTempFolder.empty());
    EXPECT_EQ(TempEntries(), 0);
  }
}

TEST_F(Extraction, WindowStaysForOneWholeFill) {
  struct Case {
    int doneAfter;  // ticks before the worker is done (0: before the window opens)
    uint64_t endsAt;  // virtual ms when the window has ended
  } cases[] = {{0, 201 * 10}, {150, 201 * 10}, {250, 401 * 10}};
  for (const Case& c : cases) {
    g_bExtractDone.store(c.doneAfter == 0 ? 1 : 0);
    g_bExtractStop.store(false);
    g_nExtractTick = 0;
    std::vector<Action> script;
    if (c.doneAfter) {
      script.push_back(Action::Ticks(10, c.doneAfter));
      script.push_back(Action::Look([](ui::Dialog&) { g_bExtractDone.store(1); }));
    }
    script.push_back(Action::TicksUntilEnd(10, 1000));
    ui::ScriptedBackend& b = Script(script);
    CExtractDlg window;
    EXPECT_EQ(window.DoModal(), ui::IDOK);
    EXPECT_EQ(b.Now(), c.endsAt) << c.doneAfter;
  }
}

TEST_F(Extraction, BarShowsTheTextOfTheLanguageFile) {
  Write(installer_ + "version", "[Portuguese]\nExtract_info=Extraindo\n");
  g_nWizardLanguage = 1;
  g_bExtractDone.store(1);
  g_nExtractTick = 0;
  ui::ScriptedBackend& b = Script({Action::Ticks(10, 100), Action::Look([](ui::Dialog& d) {
                                     const ui::ControlState* bar = d.Control(IDC_PROGRESS);
                                     EXPECT_EQ(bar->text, u"Extraindo");
                                     EXPECT_EQ(bar->position, 100);
                                     EXPECT_EQ(bar->bar, ui::RGB(0, 200, 0));
                                     EXPECT_EQ(bar->background, ui::RGB(255, 255, 255));
                                   }),
                                   Action::TicksUntilEnd(10, 1000)});
  CExtractDlg window;
  window.DoModal();
  EXPECT_TRUE(b.Errors().empty());
}

// The worker fails on the archive (a pipe is no archive) before the close
// box is handled, as on a loaded machine: its box was not shown yet, so the
// close drops it; the worker is joined and the temporary folder goes.
TEST_F(Extraction, ClosingEarlyStopsAndJoinsTheWorker) {
  core::CreateDirectories(installer_ + "data");
  ASSERT_EQ(::mkfifo(Archive().c_str(), 0600), 0);
  auto workerDone = Action::Look([](ui::Dialog&) {
    for (int i = 0; i < 6000 && !g_bExtractDone.load(); ++i) usleep(10000);
    ASSERT_TRUE(g_bExtractDone.load());
  });
  CSetupDlg dialog;
  EXPECT_EQ(Prepare(dialog, {workerDone, Action::CloseBox(), Action::TicksUntilEnd(3, 200000),
                             Action::AnswerBox(ui::IDOK)}),
            0);
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{kFailed});
  EXPECT_EQ(TempEntries(), 0);
}

// The close box after the worker has unpacked everything ends the window,
// and the install goes on: only an extraction that did not succeed fails.
TEST_F(Extraction, ClosingAfterTheWorkerFinishedKeepsTheExtraction) {
  Install("set.rar");
  CSetupDlg dialog;
  auto workerDone = Action::Look([](ui::Dialog&) {
    for (int i = 0; i < 3000 && !g_bExtractDone.load(); ++i) usleep(10000);
    ASSERT_TRUE(g_bExtractDone.load());
  });
  EXPECT_EQ(Prepare(dialog, {Action::Ticks(3, 5), workerDone, Action::CloseBox(), Action::TicksUntilEnd(3, 1000)}), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(core::FileExists(Unpacked(dialog, "Setup/dvr/middle.dat")));
  dialog.OnDestroy();
}

TEST_F(Extraction, MainDialogEndsTheProcessWhenUnpackingFails) {
  Script({Action::AnswerBox(ui::IDOK), Action::TicksUntilEnd(3, 200000), Action::AnswerBox(ui::IDOK)});
  CSetupDlg dialog;
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(g_exitCode, -1);
  EXPECT_EQ(TempEntries(), 0);
}

// An installer whose own folder cannot be found (a program path without a
// folder) says so on its language page and ends with -1, never leaving an
// empty page behind.
TEST_F(Extraction, LanguagePageWithoutTheInstallersFolderEndsWithAMessage) {
  process::SetModulePath("setup");
  auto& script = Script({Action::AnswerBox(ui::IDOK)});
  CLanguageDlg page;
  EXPECT_EQ(page.DoModal(), -1);
  EXPECT_EQ(g_exitCode, -1);
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Setup cannot find its own folder."});
  EXPECT_EQ(script.ActionsLeft(), 0u);
}

// A small archive made by rar, cut at every length from none to all but
// its last byte (so at every header boundary, inside every header and
// inside every entry's data): each cut fails with a box; only the whole
// archive unpacks.
TEST_F(Extraction, EveryCutOfAnArchiveFails) {
  const std::string stage = root_ + "/stage";
  Write(stage + "/Setup/version.ini", "[version]\n");
  Write(stage + "/Setup/dvr/a.txt", std::string(300, 'a'));
  const std::string made = root_ + "/small.rar";
  ASSERT_EQ(std::system(("cd '" + stage + "' && rar a -idq -r -m0 '" + made + "' Setup").c_str()), 0);
  const std::string whole = Read(made);
  ASSERT_GT(whole.size(), 300u);
  Script({});
  const std::string destination = root_ + "/out/";
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    DeleteFolderTree(U(destination));
    ASSERT_TRUE(core::CreateDirectories(destination));
    Write(Archive(), whole.substr(0, length));
    const size_t boxesBefore = Boxes().size();
    const int result = ExtractRarArchive(U(Archive()).c_str(), U(destination).c_str());
    if (length == whole.size()) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Read(destination + "Setup/dvr/a.txt"), std::string(300, 'a'));
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Boxes().size(), boxesBefore + 1) << "one box says why";
    }
  }
}

// A cut archive fails the unpacking as a whole: the failure box, the
// process ended with -1, nothing left in the temporary root. The cuts: the
// signature alone, before the 8-byte end-of-archive block (a block
// boundary), and inside the last entry's data.
TEST_F(Extraction, CutArchivesInstallNothing) {
  const std::string set = Read(kFixtures + "/set.rar");
  const size_t lastData = set.rfind("ARCHIVE-LOGO");
  ASSERT_NE(lastData, std::string::npos);
  for (size_t length : {size_t{8}, set.size() - 8, lastData + 4}) {
    SCOPED_TRACE(length);
    Write(Archive(), set.substr(0, length));
    Script({Action::AnswerBox(ui::IDOK), Action::TicksUntilEnd(3, 200000), Action::AnswerBox(ui::IDOK)});
    g_exitCode = 0;
    CSetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(g_exitCode, -1);
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes.back(), kFailed);
    EXPECT_EQ(TempEntries(), 0);
  }
}

TEST_F(Extraction, ArchiveReaderRefusesNullPaths) {
  Script({});
  EXPECT_EQ(ExtractRarArchive(nullptr, u"/x/"), 0);
  EXPECT_EQ(ExtractRarArchive(u"/x.rar", nullptr), 0);
  EXPECT_EQ(RarProcessErrorText(20), u"");
  EXPECT_EQ(RarProcessErrorText(22), u"Password for encrypted file is not specified");
  EXPECT_EQ(RarOpenErrorText(u"a.rar", 12), u"a.rar: archive header broken.");
  EXPECT_EQ(RarOpenErrorText(u"a.rar", 22), u"");
}

}  // namespace
}  // namespace setuptest
