/*
 * Tests the installer's finish page for each install kind: its check boxes and texts, the file
 * association it writes to a registry kept under a test folder, the run.cmd command file it writes
 * into the install folder, and what it asks the shell to start. SetUp swaps both shell start
 * functions for recorders that append to g_started, fixes the Windows major version at 6 and
 * points the registry at a folder; TearDown puts these back. Finish() scripts one run of the page,
 * fails on unused actions or backend errors, keeps the page's opening record in opened_ and
 * returns the message boxes shown. RunCmd and Program build the Started records expected for the
 * command file and the installed program.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "BrowserControl.h"
#include "FileAssociation.h"
#include "FinishDialog.h"
#include "ProgramStart.h"
#include "install_set.h"
#include "process/process.h"
#include "registry/registry.h"

using ui::Action;

namespace {

// The finish page's dialog id, named as the target page of every scripted click and close box in
// these tests.
constexpr int X = IDD_FINISH_DIALOG;

// What the finish page asked the shell to start.
struct Started {
  bool ex;  // ShellExecuteExW (the installed program) or ShellExecuteW (run.cmd)
  std::u16string verb, file, directory;
  // The show command passed to the shell, compared as is (hidden for run.cmd, shown for a
  // program).
  int show;
  // Every field counts, so a wrong verb, window mode or directory fails the comparison, and
  // vectors of these also check the order of starts.
  bool operator==(const Started& o) const {
    return ex == o.ex && verb == o.verb && file == o.file && directory == o.directory && show == o.show;
  }
};
// Lets gtest print a mismatching Started readably; the "ex " prefix marks a ShellExecuteExW call.
std::ostream& operator<<(std::ostream& os, const Started& s) {
  return os << (s.ex ? "ex " : "") << core::Utf16ToUtf8(s.verb) << " " << core::Utf16ToUtf8(s.file) << " in "
            << core::Utf16ToUtf8(s.directory) << " show " << s.show;
}
// Starts in call order; tests that loop over rows clear it before each run of the page.
std::vector<Started> g_started;

// Maps a null pointer to an empty string, so a null directory equals the u"" that Program()
// expects.
std::u16string Text(const WCHAR* text) { return text ? text : u""; }

// Installed as g_pfnShellExecute by SetUp; records the call, ignores the parameters argument and
// reports success so the page goes on as after a real start.
shell::HINSTANCE RecordExecute(HWND, const WCHAR* verb, const WCHAR* file, const WCHAR*,
                               const WCHAR* directory, int show) {
  g_started.push_back({false, Text(verb), Text(file), Text(directory), show});
  return shell::kExecuteSuccess;
}
// Records the call and sets hInstApp to success while returning TRUE, so the call looks as if it
// succeeded.
BOOL RecordExecuteEx(shell::SHELLEXECUTEINFOW* info) {
  g_started.push_back({true, Text(info->lpVerb), Text(info->lpFile), Text(info->lpDirectory), info->nShow});
  info->hInstApp = shell::kExecuteSuccess;
  return TRUE;
}

class FinishPage : public ::testing::Test {
 protected:
  // The install folder and the registry root are set before any page runs; version 6 is the one
  // whose row expects the "runas" verb.
  void SetUp() override {
    install_ = set_.Root() + "/install";
    SetFolder(install_);
    registry_ = set_.Root() + "/registry";
    reg::SetRoot(registry_);
    g_started.clear();
    g_pfnShellExecute = RecordExecute;
    g_pfnShellExecuteEx = RecordExecuteEx;
    process::SetWindowsMajorVersion(6);
  }
  // Restores the real shell functions and clears the version and registry root, so later tests do
  // not inherit the recorders.
  void TearDown() override {
    g_pfnShellExecute = shell::ShellExecuteW;
    g_pfnShellExecuteEx = shell::ShellExecuteExW;
    process::SetWindowsMajorVersion(0);
    reg::SetRoot("");
  }
  // Shows the finish page of `mode`; `before` runs on the open page first.
  // Gives the recorded boxes.
  // `answers` message boxes are expected (and answered) after the finish.
  std::vector<std::u16string> Finish(int mode, std::vector<Action> before = {}, Action finish = Finish(),
                                     int answers = 0) {
    // The finish action goes after the caller's actions and the box answers after it, since the
    // boxes in question appear only once Finish is pressed.
    g_nInstallMode = mode;
    before.push_back(finish);
    for (int i = 0; i < answers; ++i) before.push_back(Action::AnswerBox(ui::IDOK));
    ScriptedRun run(before);
    CFinishDialog page;
    EXPECT_EQ(page.DoModal(), ui::IDCANCEL);
    EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
    for (const std::u16string& e : run.Backend().Errors()) ADD_FAILURE() << core::Utf16ToUtf8(e);
    // The first log record is the page as it opened, with its controls as first shown; ControlOf
    // reads from it.
    opened_ = run.Backend().Log().front();
    return run.Boxes();
  }
  // Clicks Cancel, the button the page labels "Finish".
  static Action Finish() { return Action::ClickOn(ui::IDCANCEL, X); }
  void SetFolder(const std::string& folder) {
    ASSERT_TRUE(CreateFolderTree(core::Utf8ToUtf16(folder)));
    SetChoice(g_szInstallFolder, core::Utf8ToUtf16(folder));
  }
  // Built from g_szInstallFolder, so it follows the folder chosen last by SetFolder.
  std::string CommandFile() const { return N(g_szInstallFolder) + "/run.cmd"; }
  static std::string N(const std::u16string& s) { return core::Utf16ToUtf8(s); }
  // The command file is started hidden with the install folder as working directory; the default
  // verb matches the version 6 set in SetUp.
  Started RunCmd(const char16_t* verb = u"runas") const {
    const std::u16string folder = g_szInstallFolder;
    return {false, verb, folder + u"/run.cmd", folder, shell::SW_HIDE};
  }
  // An installed program goes through ShellExecuteExW with "open", no directory and a shown
  // window.
  Started Program(const char16_t* name) const {
    return {true, u"open", std::u16string(g_szInstallFolder) + u"/" + name, u"", shell::SW_SHOW};
  }
  // Two expected entries: .dvf naming dvffile, and dvffile's open command quoting Kavlen.exe and
  // "%1"; it uses install_, so it holds only while the test keeps that folder.
  std::vector<std::string> Association() const {
    const std::string folder = install_;
    return {"HKLM/Software/Classes/.dvf|@|1|dvffile",
            "HKLM/Software/Classes/dvffile/shell/open/command|@|2|\"" + folder + "/Kavlen.exe\"  \"%1\""};
  }

  // Gives an empty string if the file cannot be read, so a missing file compares as empty.
  std::string Installed(const std::string& relative) const {
    std::string contents;
    core::ReadWholeFile(install_ + "/" + relative, &contents);
    return contents;
  }

  InstallSet set_;
  std::string install_;  // the install folder unless a test chooses another
  std::string registry_;
  ui::Record opened_;
};

// Records a failure and returns a shared empty state when the id is absent, so the caller's checks
// still run.
const ui::ControlState& ControlOf(const ui::Record& opened, int id) {
  for (const ui::ControlState& c : opened.controls)
    if (c.tmpl.id == id) return c;
  static ui::ControlState none;
  ADD_FAILURE() << "no control " << id;
  return none;
}

// The browser-control kind hides and unchecks the run box; DVR and browser-control kinds show a
// checked but disabled register box.
TEST_F(FinishPage, ChecksAndTextsFollowTheInstallKind) {
  struct Box {
    bool checked, enabled, visible;
  };
  struct Row {
    int mode;
    const char16_t* group;
    const char16_t* run;
    Box runBox, registerBox;
  } const rows[] = {
      {INSTALL_DVR, u"Install DVR success", u"Run DVR", {true, true, true}, {true, false, true}},
      {INSTALL_CLIENT, u"Install Client success", u"Run Client", {true, true, true}, {false, false, false}},
      {INSTALL_IE_CONTROL,
       u"Install IE Control success",
       u" Run DVR",
       {false, false, false},
       {true, false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    Finish(row.mode);
    EXPECT_EQ(opened_.title, u"Finish");
    EXPECT_EQ(ControlOf(opened_, IDC_FINISH_GROUP).text, row.group);
    EXPECT_EQ(ControlOf(opened_, IDC_CHECK_RUN).text, row.run);
    // Both boxes are checked the same way from the row, their id printed with any mismatch.
    for (const auto& [id, box] :
         {std::pair<int, Box>{IDC_CHECK_RUN, row.runBox}, {IDC_CHECK_REGISTER_IE, row.registerBox}}) {
      const ui::ControlState& c = ControlOf(opened_, id);
      EXPECT_EQ(c.check, box.checked ? ui::BST_CHECKED : ui::BST_UNCHECKED) << id;
      EXPECT_EQ(c.enabled, box.enabled) << id;
      EXPECT_EQ(c.visible, box.visible) << id;
    }
    EXPECT_FALSE(ControlOf(opened_, IDC_PAGE_BACK).enabled);
    EXPECT_FALSE(ControlOf(opened_, ui::IDOK).enabled);
    EXPECT_EQ(ControlOf(opened_, ui::IDCANCEL).text, u"Finish");
  }
}

TEST_F(FinishPage, DvrFinishAssociatesRegistersAndStartsWhatRunAsks) {
  for (bool run : {true, false}) {
    SCOPED_TRACE(run);
    // The registry is emptied each round so the listing must equal the association exactly.
    DeleteFolderTree(core::Utf8ToUtf16(registry_));
    g_started.clear();
    std::vector<Action> before;
    if (!run) before.push_back(Action::ClickOn(IDC_CHECK_RUN, X));
    EXPECT_TRUE(Finish(INSTALL_DVR, before).empty());
    EXPECT_EQ(RegistryListing(registry_), Association());
    EXPECT_EQ(Installed("run.cmd"), "regsvr32.exe \"" + install_ + "/orvik.ocx\"");
    // run.cmd is started before the program, and the program only when its box stays checked.
    std::vector<Started> expected{RunCmd()};
    if (run) expected.push_back(Program(u"dvr.exe"));
    EXPECT_EQ(g_started, expected);
  }
}

TEST_F(FinishPage, CommandFileVerbFollowsTheWindowsVersion) {
  struct Row {
    int major;
    const char16_t* verb;
    bool closeBox;
  } const rows[] = {{5, u"open", false}, {6, u"runas", false}, {10, u"open", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.major);
    g_started.clear();
    process::SetWindowsMajorVersion(row.major);
    // The close box finishes the page as its Finish button does.
    Finish(INSTALL_IE_CONTROL, {}, row.closeBox ? Action::CloseBox(X) : Finish());
    EXPECT_EQ(g_started, std::vector<Started>{RunCmd(row.verb)});
  }
  // After all rows: this kind never touched the registry.
  EXPECT_TRUE(RegistryListing(registry_).empty()) << "the browser-control kind associates nothing";
}

TEST_F(FinishPage, ClientInstallChangesNoKeyAndWritesNoCommandFile) {
  for (bool run : {true, false}) {
    SCOPED_TRACE(run);
    g_started.clear();
    Finish(INSTALL_CLIENT,
           run ? std::vector<Action>{} : std::vector<Action>{Action::ClickOn(IDC_CHECK_RUN, X)});
    EXPECT_EQ(g_started, run ? std::vector<Started>{Program(u"Center.exe")} : std::vector<Started>{});
  }
  EXPECT_TRUE(TreeListing(registry_).empty());
  EXPECT_FALSE(core::FileExists(install_ + "/run.cmd"));
}

TEST_F(FinishPage, CommandFileQuotesTheFolderAndHasNoLineEnd) {
  struct Row {
    const char* folder;
    const char* control;  // the quoted path as the line holds it
  } const rows[] = {
      {"/Program Files/dvr", "/Program Files/dvr/orvik.ocx"},
      {"/a&b|c>d (x) ^e", "/a&b|c>d (x) ^e/orvik.ocx"},
      {"/100% %PATH%", "/100%% %%PATH%%/orvik.ocx"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    SetFolder(set_.Root() + row.folder);
    g_started.clear();
    EXPECT_TRUE(Finish(INSTALL_IE_CONTROL).empty());
    std::string bytes;
    ASSERT_TRUE(core::ReadWholeFile(CommandFile(), &bytes));
    EXPECT_EQ(bytes, "regsvr32.exe \"" + set_.Root() + row.control + "\"");
    struct stat st;
    ASSERT_EQ(::stat(CommandFile().c_str(), &st), 0);
    // No execute bit for owner, group or others.
    EXPECT_EQ(st.st_mode & 0111, 0u) << "run.cmd is never executable";
    EXPECT_EQ(g_started, std::vector<Started>{RunCmd()});
  }
}

TEST_F(FinishPage, CommandFileThatCannotBeWrittenStartsNothing) {
  struct Row {
    const char* name;
    std::string folder;
    std::function<void(const std::string& commandFile)> prepare;
  } const rows[] = {
      {"run.cmd is a folder", set_.Root() + "/folder",
       [](const std::string& f) { ASSERT_EQ(::mkdir(f.c_str(), 0755), 0); }},
      {"run.cmd is a link", set_.Root() + "/link",
       [this](const std::string& f) {
         ASSERT_EQ(::symlink((set_.Root() + "/elsewhere").c_str(), f.c_str()), 0);
       }},
      {"a folder that cannot be quoted", set_.Root() + "/say \"hi\"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetFolder(row.folder);
    if (row.prepare) row.prepare(CommandFile());
    g_started.clear();
    EXPECT_EQ(Finish(INSTALL_IE_CONTROL, {}, Finish(), 1),
              std::vector<std::u16string>{u"Create run.cmd failed!"});
    EXPECT_TRUE(g_started.empty());
    // The link's target must not be created through the link.
    EXPECT_FALSE(FileExists(core::Utf8ToUtf16(set_.Root() + "/elsewhere")));
    std::string bytes;
    // If a file named run.cmd exists and is readable, it must hold nothing.
    if (core::FileExists(CommandFile()) && core::ReadWholeFile(CommandFile(), &bytes)) {
      EXPECT_EQ(bytes, "");
    }
  }
}

// A command line longer than its 260 bytes leaves the command file empty
// (an earlier one emptied too), without a message; the file is started.
TEST_F(FinishPage, CommandLineThatDoesNotFitLeavesAnEmptyFile) {
  std::string cjk;
  // Each of these characters takes three bytes in UTF-8, so the folder name alone is 234 bytes
  // before the root and the command's own text.
  for (int i = 0; i < 78; ++i) cjk += "数";
  const std::string rows[] = {set_.Root() + "/" + std::string(100, 'l') + "/" + std::string(120, 'm'),
                              set_.Root() + "/" + cjk};
  for (const std::string& folder : rows) {
    SCOPED_TRACE(folder);
    SetFolder(folder);
    // An earlier line is written first, so the test shows the file is emptied rather than left
    // alone.
    ASSERT_TRUE(core::WriteWholeFile(CommandFile(), "regsvr32.exe \"an earlier line\""));
    g_started.clear();
    EXPECT_TRUE(Finish(INSTALL_IE_CONTROL).empty());
    std::string bytes = "unread";
    ASSERT_TRUE(core::ReadWholeFile(CommandFile(), &bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(g_started, std::vector<Started>{RunCmd()});
  }
}

TEST_F(FinishPage, PresentAssociationLeavesTheStoreUntouched) {
  // Writes a value named dvffile (not the default value) under .dvf; the size counts the
  // terminator at two bytes a character.
  auto setValue = [](const std::u16string& text) {
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyW(reg::HKEY_LOCAL_MACHINE, u"Software\\Classes\\.dvf", &key),
              reg::ERROR_SUCCESS);
    reg::RegSetValueExW(key, u"dvffile", 0, reg::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * 2));
    reg::RegCloseKey(key);
  };
  // A short value counts as present, so the page changes nothing in the store.
  setValue(u"somebody's player");
  const auto before = TreeListing(registry_);
  Finish(INSTALL_DVR, {Action::ClickOn(IDC_CHECK_RUN, X)});
  EXPECT_EQ(TreeListing(registry_), before);

  // A value longer than the 80 bytes read does not count as present.
  setValue(std::u16string(40, u'v'));
  // 40 characters take 82 bytes with the terminator, over the 80 read, so the association is
  // written and the long value stays beside it.
  Finish(INSTALL_DVR, {Action::ClickOn(IDC_CHECK_RUN, X)});
  std::vector<std::string> expected = Association();
  expected.insert(expected.begin(), "HKLM/Software/Classes/.dvf|dvffile|1|" + std::string(40, 'v'));
  EXPECT_EQ(RegistryListing(registry_), expected);
}

TEST_F(FinishPage, ControlRegistrationStartsNothingOnThisSystem) {
  // The shell's own start of run.cmd: a command file has no handler here.
  g_pfnShellExecute = shell::ShellExecuteW;
  shell::RecordingLauncher launcher;
  shell::SetLauncher(&launcher);
  EXPECT_TRUE(Finish(INSTALL_IE_CONTROL).empty());
  shell::SetLauncher(nullptr);
  EXPECT_TRUE(launcher.launches.empty());
  EXPECT_TRUE(core::FileExists(install_ + "/run.cmd"));
  EXPECT_EQ(UnregisterControl(core::Utf8ToUtf16(install_), u"orvik.ocx"), 0);
}

HANDLE g_lastProcess = nullptr;
// Calls the real ShellExecuteExW and keeps the process handle it returns, so the test can check it
// was already released.
BOOL ExecuteAndKeepHandle(shell::SHELLEXECUTEINFOW* info) {
  const BOOL ok = shell::ShellExecuteExW(info);
  g_lastProcess = info->hProcess;
  return ok;
}

TEST_F(FinishPage, StartedProgramsHandleIsReleasedAndTheChildReaped) {
  const std::string pidFile = set_.Root() + "/pid";
  // A shell script that writes its own process id, ending with a newline, to pidFile.
  ASSERT_TRUE(core::WriteWholeFile(install_ + "/dvr.exe", "#!/bin/sh\necho $$ > '" + pidFile + "'\n"));
  ASSERT_EQ(::chmod((install_ + "/dvr.exe").c_str(), 0755), 0);
  g_pfnShellExecuteEx = ExecuteAndKeepHandle;
  RunInstalledProgram(u"dvr.exe");
  ASSERT_NE(g_lastProcess, nullptr);
  EXPECT_FALSE(shell::CloseProcessHandle(g_lastProcess)) << "the handle was released already";

  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(60);
  std::string pid;
  // Waits up to the deadline for a line ending in a newline, so a half-written id is not used.
  while ((!core::ReadWholeFile(pidFile, &pid) || pid.empty() || pid.back() != '\n') &&
         steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  ASSERT_FALSE(pid.empty()) << "the program did not run";
  pid.pop_back();
  // Reaped: no zombie stays behind.
  const std::string proc = "/proc/" + pid;
  // The /proc entry stays while the child is a zombie, so its disappearing shows the child was
  // reaped.
  while (core::PathExists(proc) && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(core::PathExists(proc));
}

}  // namespace
