/*
 * Drives the same page through ui::ScriptedBackend, which plays a list of Actions against the open
 * dialog and keeps a log of Records. Play installs a fresh backend for each test and TearDown
 * removes it. Each test then calls DoModal, which returns once the script ends the dialog or runs
 * out, and afterwards checks the handler records, Log and Errors. Other tests cover the virtual
 * timer clock, nested dialogs and boxes, a box raised from a worker thread, choosing the backend
 * from QZ_UI, and reading a script from text with ParseScript.
 */
#include "ui/scripted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/ui_test_dialogs.h"

namespace {

using ui::Action;
using ui::Record;
using uitest::HookDialog;

class UiScripted : public ::testing::Test {
 protected:
  // backend_ owns the backend so that Log and Errors can be read after DoModal; a second Play
  // replaces it.
  void Play(std::vector<Action> script) {
    backend_ = std::make_unique<ui::ScriptedBackend>(std::move(script));
    ui::SetBackend(backend_.get());
  }
  void TearDown() override { ui::SetBackend(nullptr); }
  std::unique_ptr<ui::ScriptedBackend> backend_;
};

TEST_F(UiScripted, PageOpensWithItsStateAndAnswersClicks) {
  HookDialog page(uitest::PageTemplate());
  page.onInit = uitest::FillPage;
  std::vector<int> commands;
  page.onCommand = [&](HookDialog& d, int id, int code) {
    commands.push_back(id);
    return false;
  };
  // Clicking 1011, which CF_HIDDEN hides, is refused and logged as an Error instead of reaching
  // OnCommand.
  Play({Action::ClickOn(1023), Action::ClickOn(1021), Action::ClickOn(1051), Action::ClickOn(1011),
        Action::SelectItem(1026, 1), Action::CheckRow(1038, 0, true),
        Action::Look([](ui::Dialog& d) {
          EXPECT_EQ(d.IsDlgButtonChecked(1023), ui::BST_CHECKED);
          EXPECT_EQ(d.IsDlgButtonChecked(1024), ui::BST_UNCHECKED) << "one radio group";
          EXPECT_EQ(d.IsDlgButtonChecked(1020), ui::BST_UNCHECKED) << "the other group";
          EXPECT_EQ(d.IsDlgButtonChecked(1021), ui::BST_CHECKED);
          EXPECT_EQ(d.IsDlgButtonChecked(1051), ui::BST_CHECKED);
          EXPECT_EQ(d.ComboGetCurSel(1026), 1);
          EXPECT_TRUE(d.ListGetCheck(1038, 0));
          EXPECT_EQ(d.ListGetItemText(1038, 1, 1), u"1.00");
          // The bar is 255 units wide in the template; 255 * 7 / 4 is 446 in integer arithmetic.
          EXPECT_EQ(d.ItemClientWidth(1013), 255 * 7 / 4);
        }),
        Action::ClickOn(ui::IDOK, 142)});
  EXPECT_EQ(page.DoModal(), ui::IDOK);
  EXPECT_EQ(commands, (std::vector<int>{1023, 1021, 1051, 1026, ui::IDOK})) << "the hidden button gives nothing";

  std::vector<Record> log = backend_->Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].kind, Record::Kind::DialogOpened);
  EXPECT_EQ(log[0].title, u"Install driver");
  // controls[1] is the combo because it is the template's second control, after the group box.
  const ui::ControlState& combo = log[0].controls[1];
  EXPECT_EQ(combo.items.size(), 4u);
  // The first record shows selection 3, so it is taken after OnInitDialog has run FillPage.
  EXPECT_EQ(combo.selection, 3);
  EXPECT_EQ(log[1].kind, Record::Kind::Error);
  // log[1] is already the Error for the hidden button, so the clicks before it left no records.
  EXPECT_NE(log[1].text.find(u"1011"), std::u16string::npos);
  EXPECT_EQ(log.back().kind, Record::Kind::DialogClosed);
  EXPECT_EQ(log.back().result, ui::IDOK);
  EXPECT_FALSE(page.IsOpen());
  // After DoModal returns, the page keeps none of the state the showing had.
  EXPECT_EQ(page.GetDlgItemText(1040), u"") << "no state outside a showing";
}

TEST_F(UiScripted, EnterAndEscapeAreSwallowedAndTheCloseBoxCancels) {
  HookDialog page(uitest::PageTemplate());
  // Each key gives a KeySwallowed record. The four records are: opened, two keys, closed.
  Play({Action::Press(ui::VK_RETURN), Action::Press(ui::VK_ESCAPE), Action::CloseBox()});
  EXPECT_EQ(page.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(page.cancels, 1);
  std::vector<Record> log = backend_->Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].kind, Record::Kind::KeySwallowed);
  EXPECT_EQ(log[2].kind, Record::Kind::KeySwallowed);
  EXPECT_TRUE(backend_->Errors().empty());
}

TEST_F(UiScripted, TimersRunOnTheVirtualClockAtTenMillisecondsOrMore) {
  // A page that fills its bar in 200 ticks and then closes itself.
  HookDialog page(uitest::PageTemplate(130));
  int ticks = 0;
  // SetTimer returns the id when it succeeds.
  page.onInit = [](HookDialog& d) { EXPECT_EQ(d.SetTimer(10001, 3), 10001u); };
  page.onTimer = [&](HookDialog& d, ui::UINT_PTR id) {
    EXPECT_EQ(id, 10001u);
    // The check comes before the increment, so the 201st call ends the page and ticks ends at 201.
    if (ticks == 200) {
      d.KillTimer(10001);
      d.EndDialog(ui::IDOK);
    }
    ++ticks;
  };
  // The checks show that a period of 3 is raised to 10 ms, that the first tick comes only once 10
  // ms have passed, and that a step spanning several periods calls OnTimer once.
  Play({Action::Ticks(3, 3), Action::Look([&](ui::Dialog&) { EXPECT_EQ(ticks, 0) << "3 ms is raised to 10"; }),
        Action::Ticks(1), Action::Look([&](ui::Dialog&) { EXPECT_EQ(ticks, 1); }),
        Action::Ticks(35), Action::Look([&](ui::Dialog&) { EXPECT_EQ(ticks, 2) << "late ticks coalesce"; }),
        Action::TicksUntilEnd(10, 1000)});
  EXPECT_EQ(page.DoModal(), ui::IDOK);
  EXPECT_EQ(ticks, 201);
  EXPECT_TRUE(backend_->Errors().empty());
}

TEST_F(UiScripted, NestedDialogsMessageBoxesAndFolderChooserAreRecordedInOrder) {
  HookDialog inner(uitest::PageTemplate(129));
  inner.onCommand = [](HookDialog& d, int id, int code) {
    if (id != 1008) return false;
    std::u16string folder;
    // The first chooser takes the first ChooseFolder path. The second takes the empty one and
    // reports a cancel.
    if (ui::BrowseForFolder(&d, u"Choose folder", ui::BIF_NONEWFOLDERBUTTON, &folder)) d.SetDlgItemText(1040, folder);
    EXPECT_FALSE(ui::BrowseForFolder(&d, u"Choose folder", 0, &folder)) << "cancelled";
    return true;
  };
  HookDialog outer(uitest::PageTemplate(142));
  outer.onCommand = [&](HookDialog& d, int id, int code) {
    if (id != ui::IDOK) return false;
    // Hides the outer page before the inner dialog runs modally.
    d.ShowWindow(ui::SW_HIDE);
    // The inner page ends with IDCANCEL through CloseBox(129).
    EXPECT_EQ(inner.DoModal(), ui::IDCANCEL);
    EXPECT_EQ(ui::MessageBox(&d, u"Setup isn't complete,are you sure exit setup program?", u"Warning",
                             ui::MB_ICONWARNING | ui::MB_OKCANCEL),
              ui::IDOK);
    // No AnswerBox is left for this box: the log gets an Error and then its MessageBox record, and
    // the box returns IDOK.
    EXPECT_EQ(ui::AfxMessageBox(u"No answer in the script"), ui::IDOK);
    d.EndDialog(ui::IDOK);
    return true;
  };
  // Boxes with no caption show this name. It is reset at the end so other tests see the empty
  // name.
  ui::SetAppName(u"setup");
  Play({Action::ClickOn(ui::IDOK, 142), Action::ClickOn(1008, 129), Action::ChooseFolder(u"/srv/video"),
        Action::ChooseFolder(u""), Action::Look([](ui::Dialog& d) { EXPECT_EQ(d.GetDlgItemText(1040), u"/srv/video"); }),
        Action::CloseBox(129), Action::AnswerBox(ui::IDOK)});
  EXPECT_EQ(outer.DoModal(), ui::IDOK);
  std::vector<Record> log = backend_->Log();
  std::vector<Record::Kind> kinds;
  for (const Record& r : log) kinds.push_back(r.kind);
  using K = Record::Kind;
  EXPECT_EQ(kinds, (std::vector<K>{K::DialogOpened, K::DialogOpened, K::Folder, K::Folder, K::DialogClosed,
                                   K::MessageBox, K::Error, K::MessageBox, K::DialogClosed}));
  EXPECT_EQ(log[1].dialog, 129);
  EXPECT_EQ(log[5].title, u"Warning");
  EXPECT_EQ(log[5].type, ui::MB_ICONWARNING | ui::MB_OKCANCEL);
  EXPECT_EQ(log[7].title, u"setup") << "a box without caption shows the program's name";
  ui::SetAppName(u"");
}

TEST_F(UiScripted, AScriptThatRunsOutEndsTheDialogWithoutItsHandlers) {
  HookDialog page(uitest::PageTemplate());
  bool destroyed = false;
  page.onDestroy = [&](HookDialog&) { destroyed = true; };
  // The click waits for dialog 999, which never opens, so the script runs out with that action
  // still unplayed. The page then ends with IDCANCEL without OnCancel, but OnDestroy still runs.
  Play({Action::ClickOn(1008, 999)});
  EXPECT_EQ(page.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(page.cancels, 0);
  EXPECT_TRUE(destroyed);
  ASSERT_EQ(backend_->Errors().size(), 1u);
  EXPECT_EQ(backend_->ActionsLeft(), 1u);
  // The new backend also records one Error, so ending a showing because the script ran out is
  // itself an error, even when no actions remain.
  Play({});
  EXPECT_EQ(page.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(backend_->Errors().size(), 1u);
}

TEST_F(UiScripted, BackendComesFromTheEnvironment) {
  // With no backend set, the dialog picks one from QZ_UI.
  ui::SetBackend(nullptr);
  setenv("QZ_UI", "scripted", 1);
  HookDialog page(uitest::PageTemplate());
  EXPECT_EQ(page.DoModal(), ui::IDCANCEL) << "an empty script cancels at once";
  unsetenv("QZ_UI");
}

// Before DoModal there is no showing: each call fails with 0, false or CB_ERR and changes nothing.
TEST_F(UiScripted, CallsOutsideAShowingDoNothing) {
  HookDialog page(uitest::PageTemplate());
  EXPECT_EQ(page.SetTimer(1, 10), 0u);
  EXPECT_FALSE(page.SetDlgItemText(1040, u"x"));
  EXPECT_FALSE(page.Click(ui::IDOK));
  EXPECT_EQ(page.ComboGetCurSel(1026), ui::CB_ERR);
}

TEST(UiScriptedThreads, MessageBoxFromAWorkerBlocksUntilAnswered) {
  // A plain TEST, so it installs its own backend and removes it at the end.
  ui::ScriptedBackend backend;
  ui::SetBackend(&backend);
  std::atomic<bool> answered{false};
  std::atomic<int> answer{0};
  std::thread worker;
  HookDialog window(uitest::PageTemplate(138));
  window.onInit = [&](HookDialog& d) {
    // The timer keeps OnTimer running so the page can notice `answered`.
    d.SetTimer(10010, 3);
    worker = std::thread([&] {
      answer = ui::AfxMessageBox(u"Cannot open /opt/setup/data/Setup.rar.");
      answered = true;
    });
  };
  window.onTimer = [&](HookDialog& d, ui::UINT_PTR) {
    if (answered) d.EndDialog(ui::IDOK);
  };
  // answered stays false until AnswerBox is played.
  backend.Add(Action::Look([&](ui::Dialog&) { EXPECT_FALSE(answered) << "the worker waits for the answer"; }));
  backend.Add(Action::AnswerBox(ui::IDOK));
  // TicksUntilEnd keeps calling OnTimer until the worker's answer lets it end the page; 100000
  // bounds the wait.
  backend.Add(Action::TicksUntilEnd(10, 100000));
  EXPECT_EQ(window.DoModal(), ui::IDOK);
  worker.join();
  EXPECT_EQ(answer, ui::IDOK);
  EXPECT_TRUE(backend.Errors().empty());
  std::vector<Record> log = backend.Log();
  // Three records: opened, the worker's box, closed.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].kind, Record::Kind::MessageBox);
  EXPECT_EQ(log[1].text, u"Cannot open /opt/setup/data/Setup.rar.");
  ui::SetBackend(nullptr);
}

// A script in text: each verb with its numbers, comments and blank lines
// left out; a line that is no action is refused with its number.
TEST(UiScriptText, LinesBecomeActionsAndBadLinesAreRefused) {
  std::vector<ui::Action> actions;
  std::string error;
  // "key 13 102" gives a Key with value 13 for dialog 102. "folder /tmp/a b" keeps the rest of the
  // line, spaces included, and a bare "folder" gives an empty path. A trailing "# wait" is
  // dropped.
  ASSERT_TRUE(ui::ParseScript("# the language page\nclick 1055 142\n\nselect 1026 2\nclose\nkey 13 102\n"
                              "answer 1\nfolder /tmp/a b\nfolder\nticks 10 5\nuntil-end 3 100 138  # wait\n",
                              &actions, &error))
      << error;
  using K = ui::Action::Kind;
  struct Want {
    K kind;
    int dialog, control, value;
    UINT ms;
    std::u16string text;
  } want[] = {{K::Click, 142, 1055, 0, 0, u""}, {K::Select, 0, 1026, 2, 0, u""}, {K::Close, 0, 0, 0, 0, u""},
              {K::Key, 102, 0, 13, 0, u""},     {K::Answer, 0, 0, 1, 0, u""},    {K::Folder, 0, 0, 0, 0, u"/tmp/a b"},
              {K::Folder, 0, 0, 0, 0, u""},     {K::Tick, 0, 0, 5, 10, u""},     {K::TickUntilEnd, 138, 0, 100, 3, u""}};
  // sizeof want / sizeof want[0] is the number of expected actions, 9.
  ASSERT_EQ(actions.size(), sizeof want / sizeof want[0]);
  for (size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actions[i].kind, want[i].kind);
    EXPECT_EQ(actions[i].dialog, want[i].dialog);
    EXPECT_EQ(actions[i].control, want[i].control);
    EXPECT_EQ(actions[i].value, want[i].value);
    EXPECT_EQ(actions[i].ms, want[i].ms);
    EXPECT_EQ(actions[i].text, want[i].text);
  }
  for (const char* bad : {"click\n", "click 1 2 3\n", "press 4\n", "ticks 10 x\n", "answer\n"}) {
    std::vector<ui::Action> none;
    EXPECT_FALSE(ui::ParseScript(std::string("close\n") + bad, &none, &error)) << bad;
    // rfind(prefix, 0) == 0 is a prefix test.
    EXPECT_EQ(error.rfind("script line 2: ", 0), 0u) << error;
  }
}

}  // namespace

