/*
 * Drives whole runs of the main dialog through scripted actions, then checks which page templates
 * opened and in what order. It also checks how often the capture SDK was initialised and released,
 * and what ended up installed. DVR rows list only the page actions after the "Install DVR" click;
 * the test adds the final Exit on the main dialog unless a cancelled page ends the program.
 * Further tests cover the client and browser-control kinds, a missing file list, and the copy
 * page's tick-driven progress. The main dialog's keys and about box are tested too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "CopyDialog.h"
#include "Resources.h"
#include "DirDialog.h"
#include "PageIds.h"
#include "install_set.h"

using ui::Action;

namespace {

// Template ids of the main, driver, folder, record, copy and finish pages.
constexpr int M = IDD_SETUP_DIALOG, D = IDD_DRIVER_DIALOG, F = IDD_DIR_DIALOG, R = IDD_RECORD_DIALOG,
              C = IDD_COPY_DIALOG, X = IDD_FINISH_DIALOG;

Action Next(int page) { return Action::ClickOn(ui::IDOK, page); }
// The folder and driver pages go back with IDC_BACK, the others with IDC_PAGE_BACK.
Action Back(int page) { return Action::ClickOn(page == F || page == D ? IDC_BACK : IDC_PAGE_BACK, page); }
Action Cancel(int page) { return Action::CloseBox(page); }
// Keeps ticking the copy page until it closes by itself.
Action CopyToEnd() { return Action::TicksUntilEnd(10, 400, C); }
// The finish page is left with IDCANCEL.
Action Finish() { return Action::ClickOn(ui::IDCANCEL, X); }

struct Row {
  const char* name;
  std::vector<Action> pages;  // after the click on "Install DVR"
  std::vector<int> opened;    // after the main dialog
  // Expected number of TwInitSDK calls, each matched by a TwUninitSDK.
  int probes;
  bool completes;  // false: nothing installed
  bool ends;       // the program ends (a cancelled page)
};

// Each row runs on a fresh, packed and unpacked set with a card plugged in. Only Next on the
// driver page probes the SDK, so going back from the record page to the folder page adds no probe.
// A cancelled page ends the program, and a declined copy question resumes at tick 10.
TEST(InstallDvrSequence, PageTransitions) {
  const Row rows[] = {
      {"driver back returns to the main dialog", {Back(D)}, {D}, 0, false, false},
      {"straight through", {Next(D), Next(F), Next(R), CopyToEnd(), Finish()}, {D, F, R, C, X}, 1, true, false},
      {"folder back shows the driver page, whose next probes again",
       {Next(D), Back(F), Next(D), Next(F), Next(R), CopyToEnd(), Finish()}, {D, F, D, F, R, C, X}, 2, true, false},
      {"record back shows the folder page without a new probe",
       {Next(D), Next(F), Back(R), Next(F), Next(R), CopyToEnd(), Finish()}, {D, F, R, F, R, C, X}, 1, true, false},
      {"cancel on the driver page", {Cancel(D)}, {D}, 0, false, true},
      {"cancel on the folder page", {Next(D), Cancel(F)}, {D, F}, 1, false, true},
      {"cancel on the record page", {Next(D), Next(F), Cancel(R)}, {D, F, R}, 1, false, true},
      {"confirmed copy question",
       {Next(D), Next(F), Next(R), Action::Ticks(10, 10, C), Cancel(C), Action::AnswerBox(ui::IDOK)},
       {D, F, R, C}, 1, false, true},
      {"declined copy question resumes at the same tick",
       {Next(D), Next(F), Next(R), Action::Ticks(10, 10, C), Cancel(C), Action::AnswerBox(ui::IDCANCEL),
        Action::Look([](ui::Dialog&) { EXPECT_EQ(g_nCopyTick, 10); }, C), CopyToEnd(), Finish()},
       {D, F, R, C, X}, 1, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InstallSet set;
    set.PutSmallSet();
    set.PlugCaptureCard();
    set.PackAndUnpack();
    std::vector<Action> script{Action::ClickOn(IDC_INSTALL_DVR, M)};
    script.insert(script.end(), row.pages.begin(), row.pages.end());
    const bool backToMain = !row.ends;
    bool mainShownAgain = false;
    if (backToMain) {
      // Records whether the main dialog came back into view after the pages ended.
      script.push_back(Action::Look([&](ui::Dialog& main) { mainShownAgain = main.IsWindowVisible(); }, M));
      script.push_back(Action::ClickOn(IDC_EXIT, M));
    }
    ScriptedRun run(script);
    {
      UnpackedSetupDlg main;
      main.m_strTempFolder = core::Utf8ToUtf16(set.Temp());
      EXPECT_EQ(main.DoModal(), ui::IDOK);
    }
    std::vector<int> opened{M};
    opened.insert(opened.end(), row.opened.begin(), row.opened.end());
    EXPECT_EQ(run.Opened(), opened);
    EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
    EXPECT_TRUE(run.Backend().Errors().empty());
    EXPECT_EQ(set.SdkCalls("TwInitSDK"), row.probes);
    EXPECT_EQ(set.SdkCalls("TwUninitSDK"), row.probes);  // each probe released, at the latest with the main dialog
    EXPECT_EQ(mainShownAgain, backToMain);
    EXPECT_EQ(set.Installed("DVR.exe"), row.completes);
    EXPECT_EQ(set.Installed(""), row.completes);  // the install folder itself
    // Every row, completed or not, must leave the unpacked temp folder removed.
    EXPECT_FALSE(FileExists(core::Utf8ToUtf16(set.Temp())));
  }
}

// Runs two DVR installs in one showing of the main dialog, deleting the first install tree in
// between. The second install must copy both lines of the list again, leaving g_nFileIndex at 2
// and showing no message.
TEST(InstallDvrSequence, SecondInstallCopiesFromTheFirstLineAgain) {
  InstallSet set;
  set.PutSmallSet();
  set.PlugCaptureCard();
  const std::vector<Action> once{Action::ClickOn(IDC_INSTALL_DVR, M), Next(D), Next(F), Next(R), CopyToEnd(),
                                 Finish()};
  std::vector<Action> script = once;
  script.push_back(Action::Look([&](ui::Dialog&) { DeleteFolderTree(core::Utf8ToUtf16(set.Install())); }, M));
  script.insert(script.end(), once.begin(), once.end());
  script.push_back(Action::ClickOn(IDC_EXIT, M));
  ScriptedRun run(script);
  UnpackedSetupDlg main;
  main.DoModal();
  EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
  EXPECT_EQ(set.Read("bmp/logo.bmp"), "BM-logo");
  EXPECT_EQ(set.Read("DVR.exe"), "dvr program");
  EXPECT_EQ(g_nFileIndex, 2);
  EXPECT_TRUE(run.Boxes().empty());
}

// The client and browser-control kinds skip the driver and record pages. They copy their list file
// and the English extra, but write no qz.ini or bmp folder.
TEST(InstallSequences, ClientAndBrowserControl) {
  struct Kind {
    int button, mode;
    const char* copied;
    const char* extra;
  } const kinds[] = {{IDC_INSTALL_CLIENT, INSTALL_CLIENT, "client.dat", "Center.exe"},
                     {IDC_INSTALL_IE_CONTROL, INSTALL_IE_CONTROL, "control.dat", "orvik.ocx"}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.copied);
    InstallSet set;
    set.PutSmallSet();
    ScriptedRun run({Action::Look([&](ui::Dialog& main) {
                       main.ShowItem(kind.button, true);  // the template hides these buttons
                     }, M),
                     Action::ClickOn(kind.button, M), Next(F), CopyToEnd(), Finish(), Action::ClickOn(IDC_EXIT, M)});
    UnpackedSetupDlg main;
    main.DoModal();
    EXPECT_EQ(run.Opened(), (std::vector<int>{M, F, C, X}));
    EXPECT_EQ(g_nInstallMode, kind.mode);
    EXPECT_TRUE(set.Installed(kind.copied));
    EXPECT_EQ(set.Read(kind.extra), std::string("English ") + kind.extra);
    EXPECT_FALSE(set.Installed("qz.ini"));
    EXPECT_FALSE(set.Installed("bmp"));
  }
}

TEST(InstallSequences, MissingFileListKeepsTheMainDialog) {
  // With no set, clicking "Install DVR" shows one message and opens no page; Exit still closes the
  // main dialog.
  InstallSet set;  // no set at all
  ScriptedRun run({Action::ClickOn(IDC_INSTALL_DVR, M), Action::ClickOn(IDC_EXIT, M)});
  UnpackedSetupDlg main;
  main.DoModal();
  EXPECT_EQ(run.Opened(), std::vector<int>{M});
  EXPECT_EQ(run.Boxes(), std::vector<std::u16string>{u"setup files init failed!"});
  EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
}

// The progress shows half the tick count in percent: ticks 1 to 4 give 0, 1, 1 and 2%. So 200
// ticks fill the bar, and at 10 per tick the clock ends at 2010. The leftover g_nCopyTick of 77
// must be reset when the page is shown.
TEST(CopyPage, FillsInTwoHundredTicksThenClosesWithNext) {
  InstallSet set;
  std::vector<std::u16string> texts;
  std::vector<Action> script;
  for (int i = 0; i < 4; ++i)
    script.push_back(Action::Ticks(10, 1, C)),
        script.push_back(Action::Look([&](ui::Dialog& d) { texts.push_back(d.Control(IDC_PROGRESS)->text); }, C));
  script.push_back(Action::TicksUntilEnd(10, 400, C));
  ScriptedRun run(script);
  g_nCopyTick = 77;  // left over from an earlier showing
  CCopyDialog page;
  EXPECT_EQ(page.DoModal(), ui::IDOK);
  EXPECT_EQ(page.m_nState, PAGE_NEXT);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Processing completed 0%", u"Processing completed 1%",
                                                u"Processing completed 1%", u"Processing completed 2%"}));
  // 200 ticks fill the bar; the 201st closes the page.
  EXPECT_EQ(run.Backend().Now(), 201u * 10);
  const auto log = run.Backend().Log();
  // The first log record's second control holds the page heading.
  EXPECT_EQ(log.front().controls.at(1).text, u"Progress of copying files...");
}

// Enter and Escape leave the copy page open; it still ends with IDOK and PAGE_NEXT once the ticks
// run out.
TEST(CopyPage, EnterAndEscapeAreSwallowed) {
  ScriptedRun run({Action::Press(ui::VK_RETURN, C), Action::Press(ui::VK_ESCAPE, C), Action::Look([](ui::Dialog& d) {
                     EXPECT_TRUE(d.IsOpen());
                   }, C), Action::TicksUntilEnd(10, 400, C)});
  CCopyDialog page;
  EXPECT_EQ(page.DoModal(), ui::IDOK);
  EXPECT_EQ(page.m_nState, PAGE_NEXT);
}

}  // namespace

namespace {

// Enter and Escape must not close the main dialog. The first system command opens the about box,
// template 100, which OK closes; the second is left unhandled and opens nothing.
TEST(SetupDialog, EnterEscapeAndAboutBox) {
  InstallSet set;
  set.PutSmallSet();
  UnpackedSetupDlg main;
  ScriptedRun run({Action::Press(ui::VK_RETURN, M), Action::Press(ui::VK_ESCAPE, M),
                   Action::Look([&](ui::Dialog&) { main.OnSysCommand(0x10); }, M),
                   Action::ClickOn(ui::IDOK, 100),
                   Action::Look([&](ui::Dialog&) { main.OnSysCommand(0xF020); }, M),  // minimise: not handled here
                   Action::ClickOn(IDC_EXIT, M)});
  EXPECT_EQ(main.DoModal(), ui::IDOK);
  EXPECT_EQ(run.Opened(), (std::vector<int>{M, 100}));
  EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
  const auto log = run.Backend().Log();
  const auto about = std::find_if(log.begin(), log.end(), [](const ui::Record& r) { return r.dialog == 100; });
  ASSERT_NE(about, log.end());
  EXPECT_EQ(about->title, u"About Setup");
  EXPECT_EQ(about->controls.at(0).text, u"Setup Version 2.1");
}

// Makes the hidden OK button and client radio button visible. Choosing the client radio button and
// OK then opens the folder page in client mode, and closing that page ends the program with
// nothing installed.
TEST(SetupDialog, HiddenNextFollowsTheRadioButtons) {
  InstallSet set;
  set.PutSmallSet();
  ScriptedRun run({Action::Look([](ui::Dialog& main) {
                     main.ShowItem(ui::IDOK, true);
                     main.ShowItem(IDC_RADIO_CLIENT, true);
                   }, M),
                   Action::ClickOn(IDC_RADIO_CLIENT, M), Action::ClickOn(ui::IDOK, M), Action::CloseBox(F)});
  UnpackedSetupDlg main;
  main.DoModal();
  EXPECT_EQ(g_nInstallMode, INSTALL_CLIENT);
  EXPECT_EQ(run.Opened(), (std::vector<int>{M, F}));  // Cancel on the folder page ends the program
  EXPECT_FALSE(set.Installed(""));
}

}  // namespace
