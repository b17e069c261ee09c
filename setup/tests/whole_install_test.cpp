// Whole installs as a user runs them: the program's start-up, the language
// page, the unpacking of a real archive made with rar, the pages of the
// install kind, the finish page and the end of the program, all below a
// temporary root (HOME, the XDG folders, TMPDIR and the lock folder). The
// results are read back as listings: the installed tree with qz.ini and
// run.cmd, the registry store, and the desktop entries of the shortcuts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CopyDialog.h"
#include "FinishDialog.h"
#include "LanguageDlg.h"
#include "SetupApp.h"
#include "Resources.h"
#include "install_set.h"
#include "process/process.h"
#include "shell/shell.h"
#include "ui/glyphs.h"
#include "ui/qt_backend.h"

using ui::Action;

namespace {

std::u16string U(const std::string& s) { return core::Utf8ToUtf16(s); }
std::string N(const std::u16string& s) { return core::Utf16ToUtf8(s); }

using Listing = std::map<std::string, std::string>;

constexpr int L = IDD_LANGUAGE_DIALOG, E = IDD_EXTRACT_DIALOG, M = IDD_SETUP_DIALOG, D = IDD_DRIVER_DIALOG,
              F = IDD_DIR_DIALOG, R = IDD_RECORD_DIALOG, C = IDD_COPY_DIALOG, X = IDD_FINISH_DIALOG;

struct Kind {
  const char* name;
  int mode, button;
  const char* word;        // the folder word the browser appends
  std::vector<int> pages;  // the pages of the sequence, in order
};
const Kind kDvr{"DVR", INSTALL_DVR, IDC_INSTALL_DVR, "dvr", {D, F, R, C, X}};
const Kind kClient{"client", INSTALL_CLIENT, IDC_INSTALL_CLIENT, "tesmar", {F, C, X}};
const Kind kControl{"browser control", INSTALL_IE_CONTROL, IDC_INSTALL_IE_CONTROL, "orvik", {F, C, X}};

class IntegrationWholeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = set_.Root();
    installer_ = set_.Installer();
    home_ = root_ + "/HOME";
    data_ = root_ + "/XDG_DATA_HOME";
    tmp_ = root_ + "/tmp";
    targets_ = root_ + "/targets";
    for (const std::string& folder : {home_ + "/Desktop", tmp_, targets_})
      ASSERT_TRUE(core::CreateDirectories(folder));
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    process::SetLockFolder(root_);
    set_.PlugCaptureCard();
    PutArchive();
    shell::SetLauncher(&launcher_);
    process::SetWindowsMajorVersion(6);
  }
  void TearDown() override {
    shell::SetLauncher(nullptr);
    process::SetWindowsMajorVersion(0);
    process::SetLockFolder("");
  }

  void Write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(core::CreateDirectories(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(core::WriteWholeFile(path, text)) << path;
  }

  // The software set, packed with rar into the installer's data folder, and
  // the logo beside the installer. rar runs in a UTF-8 locale, so the names
  // are stored as the characters they are, as in the set that ships.
  // `changes` replace or add files of the set; an archive put before is
  // replaced.
  void PutArchive(const Listing& changes = {}) {
    DeleteFolderTree(U(root_ + "/stage"));
    ::unlink((installer_ + "data/Setup.rar").c_str());
    const std::string set = root_ + "/stage/Setup/";
    Listing files = {
        {"version.ini",
         "[version]\r\ndvr version=V2.1\r\nclient version=V1.3\r\nIEControl version=V1.0\r\n"
         "[language]\r\nlanguage0=English\r\nlanguage1=Portuguese\r\n"
         "language2=Simplified Chinese\r\nlanguage3=Traditional Chinese\r\n" +
             Fixture("languages/version.ini")},
        {"driver/TW68XX.inf",
         "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=MEDIA\r\n"
         "ClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"},
        {"dvr/dvr files.ini",
         "dvr.exe\r\nKavlen.exe\r\nbmp\\logo.bmp\r\nbmp\\AD.bmp\r\n\r\nhelp-en.chm\r\n"
         "uninstall.exe\r\nlang\\en\\strings.txt\r\nlang\\简体中文\\strings.txt\r\n"},
        {"dvr/dvr.exe", "#!/bin/sh\nexit 0\n"},
        {"dvr/Kavlen.exe", "player"},
        {"dvr/bmp/AD.bmp", "BM-ad"},
        {"dvr/help-en.chm", "help"},
        {"dvr/uninstall.exe", "uninstaller"},
        {"dvr/lang/en/strings.txt", "strings"},
        // The set ships folders named in their language.
        {"dvr/lang/简体中文/strings.txt", "字符串"},
        {"orvik/IE files.ini", "readme.txt\r\n"},
        {"orvik/readme.txt", "control readme"},
        {"center/center files.ini", "center.dat\r\nuninstall.exe\r\n"},
        {"tesmar/center.dat", "client data"},
        {"tesmar/uninstall.exe", "client uninstaller"},
    };
    for (const auto& [path, contents] : changes) files[path] = contents;
    for (const auto& [path, contents] : files) Write(set + path, contents);
    // The extras of every install language.
    for (const char* language : {"English", "Portuguese", "Simplified Chinese", "Traditional Chinese"}) {
      const std::string folder = set + "orvik/" + language + "/";
      Write(folder + "orvik.ocx", "control");
      Write(folder + "orvik.exe", "control program");
      Write(folder + "default.htm", "<html></html>");
      Write(set + "center/" + language + "/Center.exe", "client program");
    }
    ASSERT_EQ(::chmod((set + "dvr/dvr.exe").c_str(), 0755), 0);
    ASSERT_TRUE(core::CreateDirectories(installer_ + "data"));
    const std::string command =
        "cd '" + root_ + "/stage' && LC_ALL=C.UTF-8 rar a -r -idq '" + installer_ + "data/Setup.rar' Setup";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Write(installer_ + "logo/logo.bmp", "BM-logo");
    Write(installer_ + "version", Fixture("languages/version"));
  }
  static std::string Fixture(const std::string& name) {
    std::string text;
    EXPECT_TRUE(core::ReadWholeFile(std::string(SETUP_FIXTURES_DIR) + "/" + name, &text)) << name;
    return text;
  }

  // The pages of `kind` up to and with its finish page, leaving every page
  // with Next (the folder chosen with the browser below `targets_`).
  std::vector<Action> Through(const Kind& kind) const {
    std::vector<Action> script;
    if (kind.mode != INSTALL_DVR) {
      script.push_back(Action::Look([&kind](ui::Dialog& main) { main.ShowItem(kind.button, true); }, M));
    }
    script.push_back(Action::ClickOn(kind.button, M));
    for (int page : kind.pages) {
      if (page == F && kind.mode != INSTALL_DVR) {
        // The DVR kind keeps its default folder on C:; the others are
        // installed where the folder chooser points.
        script.push_back(Action::ClickOn(IDC_BROWSE, F));
        script.push_back(Action::ChooseFolder(U(targets_)));
      }
      script.push_back(Leave(page));
    }
    return script;
  }
  // Through(kind) cut before the action that leaves `page`.
  std::vector<Action> UpTo(const Kind& kind, int page) const {
    std::vector<Action> script = Through(kind);
    const auto leave = std::find_if(script.begin(), script.end(), [page](const Action& a) {
      return a.dialog == page && a.kind != Action::Kind::Inspect;
    });
    EXPECT_NE(leave, script.end());
    script.erase(leave, script.end());
    return script;
  }
  static Action Leave(int page) {
    if (page == C) return Action::TicksUntilEnd(10, 400, C);
    if (page == X) return Action::ClickOn(ui::IDCANCEL, X);
    return Action::ClickOn(ui::IDOK, page);
  }
  // Runs the program with `middle` between its start and the Exit of the
  // main dialog (`exits`: false when `middle` ends the program itself).
  void Run(std::vector<Action> middle, bool exits = true) {
    std::vector<Action> script{Action::ClickOn(IDC_NEXT, L), Action::TicksUntilEnd(10, 100000, E)};
    script.insert(script.end(), middle.begin(), middle.end());
    if (exits) script.push_back(Action::ClickOn(IDC_EXIT, M));
    RunScript(script);
  }
  // Runs the program with the whole script.
  void RunScript(const std::vector<Action>& script) {
    ScriptedRun run(script);
    CSetupApp app;
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
    for (const std::u16string& e : run.Backend().Errors()) ADD_FAILURE() << N(e);
    EXPECT_TRUE(TreeListing(tmp_).empty()) << "the temporary folder is deleted";
    opened_ = run.Opened();
    boxes_ = run.Boxes();
  }
  const std::vector<int>& Opened() const { return opened_; }
  const std::vector<std::u16string>& Boxes() const { return boxes_; }
  std::string Target(const Kind& kind) const {
    return kind.mode == INSTALL_DVR ? root_ + "/C/dvr" : targets_ + "/" + kind.word;
  }
  std::string Registry() const { return data_ + "/qzdvr/registry"; }
  Listing Links() const {
    Listing links;
    for (const auto& [path, contents] : TreeListing(home_ + "/Desktop")) links["Desktop/" + path] = contents;
    for (const auto& [path, contents] : TreeListing(data_ + "/applications"))
      links["applications/" + path] = contents;
    return links;
  }
  std::string Entry(const Kind& kind, const char* name, const char* target) const {
    const std::string folder = Target(kind);
    return "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
           "\nExec=" + (std::string(target) == "dvr.exe" ? "" : "xdg-open ") + "\"" + folder + "/" + target +
           "\"\nPath=" + folder + "\nComment=" + folder + "\n";
  }
  Listing DvrTree() const {
    return {{"IpCamlanguage/", "<dir>"},
            {"alarm picture/", "<dir>"},
            {"backup/", "<dir>"},
            {"bmp/", "<dir>"},
            {"bmp/AD.bmp", "BM-ad"},
            {"bmp/logo.bmp", "BM-logo"},
            {"default.htm", "<html></html>"},
            {"dvr.exe", "#!/bin/sh\nexit 0\n"},
            {"help-en.chm", "help"},
            {"Kavlen.exe", "player"},
            {"lang/", "<dir>"},
            {"lang/en/", "<dir>"},
            {"lang/en/strings.txt", "strings"},
            {"lang/简体中文/", "<dir>"},
            {"lang/简体中文/strings.txt", "字符串"},
            {"orvik.exe", "control program"},
            {"orvik.ocx", "control"},
            {"picture/", "<dir>"},
            {"qz.ini", "[VIDEOFORMAT]\nvformat=0\n[RECORD]\npicture=" + Target(kDvr) +
                           "/picture\n[BACKUP]\npath=" + Target(kDvr) +
                           "/backup/\n[LANGUAGE]\nlang=0\n[SYSTEM]\npath=D\nswitchmode=2\n"},
            {"run.cmd", "regsvr32.exe \"" + Target(kDvr) + "/orvik.ocx\""},
            {"uninstall.exe", "uninstaller"}};
  }
  Listing DvrLinks() const {
    return {{"Desktop/dvr.desktop", Entry(kDvr, "dvr", "dvr.exe")},
            {"applications/DVR/", "<dir>"},
            {"applications/DVR/DVR/", "<dir>"},
            {"applications/DVR/DVR/dvr.desktop", Entry(kDvr, "dvr", "dvr.exe")},
            {"applications/DVR/DVR/help.desktop", Entry(kDvr, "help", "help-en.chm")},
            {"applications/DVR/DVR/uninstall.desktop", Entry(kDvr, "uninstall", "uninstall.exe")}};
  }
  Listing ClientTree() const {
    return {{"Center.exe", "client program"},
            {"center.dat", "client data"},
            {"uninstall.exe", "client uninstaller"}};
  }
  Listing ClientLinks() const {
    return {{"Desktop/center.desktop", Entry(kClient, "center", "Center.exe")},
            {"applications/DVR/", "<dir>"},
            {"applications/DVR/Tesmar/", "<dir>"},
            {"applications/DVR/Tesmar/center.desktop", Entry(kClient, "center", "Center.exe")},
            {"applications/DVR/Tesmar/uninstall.desktop", Entry(kClient, "uninstall", "uninstall.exe")}};
  }
  std::vector<std::string> Association() const {
    return {
        "HKLM/Software/Classes/.dvf|@|1|dvffile",
        "HKLM/Software/Classes/dvffile/shell/open/command|@|2|\"" + Target(kDvr) + "/Kavlen.exe\"  \"%1\""};
  }
  // The programs the finish pages started (argv[0]).
  std::vector<std::string> Started() const {
    std::vector<std::string> started;
    for (const shell::Launch& l : launcher_.launches) started.push_back(l.argv.at(0));
    return started;
  }

  InstallSet set_;
  std::string root_, installer_, home_, data_, tmp_, targets_;
  shell::RecordingLauncher launcher_;
  std::vector<int> opened_;
  std::vector<std::u16string> boxes_;
};

TEST_F(IntegrationWholeInstall, Dvr) {
  Run(Through(kDvr));
  EXPECT_EQ(Opened(), (std::vector<int>{L, E, M, D, F, R, C, X}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TreeListing(Target(kDvr)), DvrTree());
  EXPECT_EQ(RegistryListing(Registry()), Association());
  EXPECT_EQ(Links(), DvrLinks());
  // run.cmd has no handler here; dvr.exe is a program of this system.
  EXPECT_EQ(Started(), std::vector<std::string>{Target(kDvr) + "/dvr.exe"});
}

// Entry names are written as UTF-8 whatever the locale: the test program
// runs in the C locale, and here in a UTF-8 one, with the same tree.
TEST_F(IntegrationWholeInstall, DvrInAUtf8LocaleInstallsTheSameTree) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  Run(Through(kDvr));
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TreeListing(Target(kDvr)), DvrTree());
}

// A file list saved by an editor that starts it with a UTF-8 byte order
// mark installs its first entry like the others.
TEST_F(IntegrationWholeInstall, FileListWithAByteOrderMarkInstallsEveryEntry) {
  PutArchive({{"dvr/dvr files.ini",
               "\xEF\xBB\xBF" "dvr.exe\r\nKavlen.exe\r\nbmp\\logo.bmp\r\nbmp\\AD.bmp\r\n\r\nhelp-en.chm\r\n"
               "uninstall.exe\r\nlang\\en\\strings.txt\r\nlang\\简体中文\\strings.txt\r\n"}});
  Run(Through(kDvr));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TreeListing(Target(kDvr)), DvrTree());
}

TEST_F(IntegrationWholeInstall, Client) {
  Run(Through(kClient));
  EXPECT_EQ(Opened(), (std::vector<int>{L, E, M, F, C, X}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TreeListing(Target(kClient)), ClientTree());
  EXPECT_TRUE(TreeListing(Registry()).empty());
  EXPECT_EQ(Links(), ClientLinks());
  EXPECT_TRUE(Started().empty()) << "Center.exe is no program of this system";
}

TEST_F(IntegrationWholeInstall, BrowserControl) {
  Run(Through(kControl));
  EXPECT_EQ(Opened(), (std::vector<int>{L, E, M, F, C, X}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TreeListing(Target(kControl)),
            (Listing{{"orvik.ocx", "control"},
                     {"readme.txt", "control readme"},
                     {"run.cmd", "regsvr32.exe \"" + Target(kControl) + "/orvik.ocx\""}}));
  EXPECT_TRUE(TreeListing(Registry()).empty());
  EXPECT_TRUE(Links().empty());
  EXPECT_TRUE(Started().empty());
}

TEST_F(IntegrationWholeInstall, TwoInstallsInOneRun) {
  std::vector<Action> both = Through(kDvr);
  const std::vector<Action> client = Through(kClient);
  both.insert(both.end(), client.begin(), client.end());
  Run(both);
  EXPECT_EQ(Opened(), (std::vector<int>{L, E, M, D, F, R, C, X, F, C, X}));
  EXPECT_EQ(TreeListing(Target(kDvr)), DvrTree());
  EXPECT_EQ(TreeListing(Target(kClient)), ClientTree());
  Listing links = DvrLinks();
  for (const auto& entry : ClientLinks()) links.insert(entry);
  EXPECT_EQ(Links(), links);
  EXPECT_EQ(RegistryListing(Registry()), Association());
}

TEST_F(IntegrationWholeInstall, CancelAtEachPageInstallsNothing) {
  for (const Kind* kind : {&kDvr, &kClient, &kControl}) {
    for (size_t at = 0; at + 1 < kind->pages.size(); ++at) {
      const int page = kind->pages[at];
      SCOPED_TRACE(std::string(kind->name) + " page " + std::to_string(page));
      std::vector<Action> script = UpTo(*kind, page);
      script.push_back(Action::CloseBox(page));
      if (page == C) script.push_back(Action::AnswerBox(ui::IDOK));
      Run(script, false);
      std::vector<int> opened{L, E, M};
      opened.insert(opened.end(), kind->pages.begin(), kind->pages.begin() + at + 1);
      EXPECT_EQ(Opened(), opened);
      EXPECT_FALSE(core::PathExists(Target(*kind)));
      EXPECT_TRUE(TreeListing(Registry()).empty());
      EXPECT_TRUE(Links().empty());
    }
  }
}

TEST_F(IntegrationWholeInstall, ClosingTheLanguagePageOrTheMainDialogInstallsNothing) {
  struct Row {
    const char* name;
    std::vector<Action> script;
    std::vector<int> opened;
  } const rows[] = {
      {"language page", {Action::CloseBox(L)}, {L}},
      {"main dialog",
       {Action::ClickOn(IDC_NEXT, L), Action::TicksUntilEnd(10, 100000, E), Action::CloseBox(M)},
       {L, E, M}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunScript(row.script);
    EXPECT_EQ(Opened(), row.opened);
    EXPECT_FALSE(core::PathExists(Target(kDvr)));
    EXPECT_TRUE(TreeListing(Registry()).empty());
    EXPECT_TRUE(Links().empty());
  }
}

TEST_F(IntegrationWholeInstall, BackFromTheFirstPageReturnsToTheMainDialog) {
  for (const Kind* kind : {&kDvr, &kClient}) {
    SCOPED_TRACE(kind->name);
    const int first = kind->pages.front();
    std::vector<Action> script = UpTo(*kind, first);
    script.push_back(Action::ClickOn(IDC_BACK, first));  // the driver and folder pages' "< Back"
    Run(script);
    EXPECT_FALSE(core::PathExists(Target(*kind)));
  }
}

// A tmpfs of `size` at `folder` (which must exist), unmounted at the end of
// the scope. Mounting needs root; the tests that use it skip otherwise.
struct SmallDisk {
  SmallDisk(const std::string& folder, const char* size) : path(folder) {
    const std::string options = std::string("size=") + size;
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Fills what is left of the disk with one file.
  void Fill() const {
    core::File filler;
    ASSERT_TRUE(filler.Open(path + "/recordings.dvf", core::File::Mode::Append));
    const std::string piece(4096, 'r');
    while (filler.Write(piece.data(), piece.size())) {
    }
    ASSERT_EQ(errno, ENOSPC);
  }
  std::string path;
  bool mounted = false;
  std::string why;
};

#define SKIP_UNLESS_MOUNTED(disk)                                                \
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";         \
  if (!(disk).mounted) GTEST_SKIP() << "no tmpfs here: " << (disk).why

// The finish page of an install whose copy was incomplete: it does not say
// the install succeeded and offers to start nothing.
Action LookAtIncompleteFinishPage() {
  return Action::Look(
      [](ui::Dialog& page) {
        EXPECT_EQ(N(page.GetDlgItemText(IDC_FINISH_GROUP)), "Setup isn't complete");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_CHECK_RUN), ui::BST_UNCHECKED);
        EXPECT_FALSE(page.IsItemEnabled(IDC_CHECK_RUN));
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_CHECK_REGISTER_IE), ui::BST_UNCHECKED);
      },
      X);
}

// The pages of `kind` with `between` after the copy page (boxes to answer)
// and `onFinish` on the finish page before it is left.
std::vector<Action> WithAfterCopy(std::vector<Action> script, std::vector<Action> between,
                                  std::vector<Action> onFinish) {
  auto finish = std::find_if(script.begin(), script.end(), [](const Action& a) { return a.dialog == X; });
  between.insert(between.end(), onFinish.begin(), onFinish.end());
  script.insert(finish, between.begin(), between.end());
  return script;
}

// An update of the DVR program after recordings have filled its disk: the
// copy fails, and the working program and the user's settings stay byte for
// byte, with nothing left beside them; the finish page says the install is
// not complete and starts nothing.
TEST_F(IntegrationWholeInstall, UpdateOnAFullDiskKeepsTheProgramAndTheUsersSettings) {
  SmallDisk disk(root_ + "/C", "1m");
  SKIP_UNLESS_MOUNTED(disk);
  Run(Through(kDvr));
  ASSERT_EQ(TreeListing(Target(kDvr)), DvrTree());
  std::string settings = set_.Read("qz.ini") + "; cameras of the shop\n; do not edit by hand\n";
  for (int i = 1; i <= 73; ++i)
    settings += "[CAMERA" + std::to_string(i) + "]\nhost=10.0.0." + std::to_string(i) + "\nport=9000\n";
  Write(Target(kDvr) + "/qz.ini", settings);
  const Listing before = TreeListing(Target(kDvr));
  launcher_.launches.clear();

  disk.Fill();
  PutArchive({{"dvr/dvr.exe", "#!/bin/sh\nexit 0\n#" + std::string(20000 - 19, 'n') + "\n"}});
  Run(WithAfterCopy(Through(kDvr), {Action::AnswerBox(ui::IDOK)}, {LookAtIncompleteFinishPage()}));
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(N(Boxes().front()).rfind("Setup isn't complete: ", 0), 0u) << N(Boxes().front());
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(TreeListing(Target(kDvr)), before);
  EXPECT_TRUE(Started().empty());
}

// A disk that runs out in the middle of a large file: no target's name holds
// a cut or empty file (the large one is not there, everything else whole), and
// the finish page does not say the install succeeded.
TEST_F(IntegrationWholeInstall, CopyOutOfSpaceInMidFileLeavesNoCutFile) {
  SmallDisk disk(root_ + "/C", "1m");
  SKIP_UNLESS_MOUNTED(disk);
  std::string codec(1 << 20, 0);
  for (size_t i = 0; i < codec.size(); ++i) codec[i] = static_cast<char>(i * 7 + i / 4096);
  PutArchive({{"dvr/dvr files.ini",
               "dvr.exe\r\nKavlen.exe\r\nbmp\\logo.bmp\r\nbmp\\AD.bmp\r\n\r\nhelp-en.chm\r\n"
               "uninstall.exe\r\nlib\\codec\\h264.dll\r\nlang\\en\\strings.txt\r\nlang\\简体中文\\strings.txt\r\n"},
              {"dvr/lib/codec/h264.dll", codec}});
  Run(WithAfterCopy(Through(kDvr), {Action::AnswerBox(ui::IDOK)}, {LookAtIncompleteFinishPage()}));
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{
                         u"Setup isn't complete: 1 files could not be copied (first: lib\\codec\\h264.dll)"});
  Listing expected = DvrTree();
  expected["lib/"] = expected["lib/codec/"] = "<dir>";
  expected.erase("run.cmd");
  EXPECT_EQ(TreeListing(Target(kDvr)), expected) << "everything but the codec, whole; no run.cmd";
  EXPECT_TRUE(Started().empty());
  EXPECT_TRUE(RegistryListing(Registry()).empty()) << "nothing associated";
}

// An install folder that cannot be made (a file stands at its name): nothing
// is copied, and nothing points at the programs that are not there: no
// shortcut, no association; the finish page does not say success and starts
// nothing.
TEST_F(IntegrationWholeInstall, InstallFolderThatIsAFileGetsNoLinksAndStartsNothing) {
  Write(Target(kDvr), "a file");
  Run(WithAfterCopy(Through(kDvr), {Action::AnswerBox(ui::IDOK)}, {LookAtIncompleteFinishPage()}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(N(Boxes().front()).rfind("Setup isn't complete: ", 0), 0u) << N(Boxes().front());
  std::string contents;
  EXPECT_TRUE(core::ReadWholeFile(Target(kDvr), &contents));
  EXPECT_EQ(contents, "a file");
  EXPECT_TRUE(Links().empty()) << "no menu folder either";
  EXPECT_TRUE(RegistryListing(Registry()).empty());
  EXPECT_TRUE(Started().empty());
}

// An update over an install whose qz.ini the user made a link to a file
// only root may read (root updating a user's install): nothing is read
// through the link, nothing of that file is copied out, and the link stays;
// the finish page says the settings could not be written, as a failed copy.
TEST_F(IntegrationWholeInstall, UpdateReadsNothingThroughALinkAtQzIni) {
  Run(Through(kDvr));
  ASSERT_EQ(TreeListing(Target(kDvr)), DvrTree());
  const std::string secret = root_ + "/secret";
  Write(secret, "[SYSTEM]\npassword=only root reads this\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string qzIni = Target(kDvr) + "/qz.ini";
  ASSERT_EQ(::unlink(qzIni.c_str()), 0);
  ASSERT_EQ(::symlink(secret.c_str(), qzIni.c_str()), 0);

  Run(WithAfterCopy(Through(kDvr), {Action::AnswerBox(ui::IDOK)}, {LookAtIncompleteFinishPage()}));
  ASSERT_EQ(Boxes().size(), 1u);
  const std::string box = N(Boxes().front());
  EXPECT_EQ(box.rfind("Setup isn't complete: 1 files could not be copied (first: ", 0), 0u) << box;
  EXPECT_NE(box.find("qz.ini)"), std::string::npos) << box;
  struct stat st{};
  ASSERT_EQ(::lstat(qzIni.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  for (const auto& [path, contents] : TreeListing(Target(kDvr)))
    EXPECT_EQ(contents.find("only root reads this"), std::string::npos) << path;
}

// A FIFO at qz.ini does not hang the installer: it is not opened in a way
// that waits, stays as it is, and the finish page says the settings could
// not be written. (A helper opens its other end whenever a reader waits on
// it, so that an open that waits ends instead of hanging the test.)
TEST_F(IntegrationWholeInstall, FifoAtQzIniDoesNotHang) {
  Run(Through(kDvr));
  const std::string qzIni = Target(kDvr) + "/qz.ini";
  ASSERT_EQ(::unlink(qzIni.c_str()), 0);
  ASSERT_EQ(::mkfifo(qzIni.c_str(), 0600), 0);
  std::atomic<bool> done{false}, opened{false};
  std::thread writer([&] {
    while (!done) {
      const int fd = ::open(qzIni.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Run(WithAfterCopy(Through(kDvr), {Action::AnswerBox(ui::IDOK)}, {LookAtIncompleteFinishPage()}));
  done = true;
  writer.join();
  EXPECT_FALSE(opened) << "the installer waited on the FIFO";
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(N(Boxes().front()).find("qz.ini)"), std::string::npos) << N(Boxes().front());
  struct stat st{};
  ASSERT_EQ(::lstat(qzIni.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Hidden copies that killed runs left beside the files they replaced go
// with the next install that writes those files; the user's own files of
// other names stay.
TEST_F(IntegrationWholeInstall, UpdateRemovesCopiesLeftByKilledRuns) {
  Run(Through(kDvr));
  const std::string folder = Target(kDvr);
  for (const char* left : {"/.dvr.exe.0123abcd", "/.qz.ini.89abcdef", "/bmp/.logo.bmp.deadbeef"})
    Write(folder + left, "cut short");
  Write(folder + "/.qz.ini.mine", "the user's");
  Run(Through(kDvr));
  Listing expected = DvrTree();
  expected[".qz.ini.mine"] = "the user's";
  EXPECT_EQ(TreeListing(folder), expected);
}

// A desktop folder without room: its shortcut is not made (no empty file in
// its place), "Save failed!" says so, and the menu's shortcuts are made.
TEST_F(IntegrationWholeInstall, FullDesktopGetsNoEmptyShortcut) {
  SmallDisk disk(home_ + "/Desktop", "64k");
  SKIP_UNLESS_MOUNTED(disk);
  disk.Fill();
  Run(WithAfterCopy(Through(kDvr), {Action::AnswerBox(ui::IDOK)}, {}));
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Save failed!"});
  Listing expected = DvrLinks();
  expected.erase("Desktop/dvr.desktop");
  Listing links = Links();
  links.erase("Desktop/recordings.dvf");
  EXPECT_EQ(links, expected);
  EXPECT_EQ(TreeListing(Target(kDvr)), DvrTree());
}

// A home folder that does not exist: the installer does not make it (nor
// folders below it); the program is installed, without shortcuts or the
// association that would live there.
TEST_F(IntegrationWholeInstall, MissingHomeIsNotMade) {
  const std::string home = root_ + "/gone";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  Run(Through(kDvr));
  ::setenv("HOME", home_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
  EXPECT_FALSE(core::PathExists(home));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TreeListing(Target(kDvr)), DvrTree());
  EXPECT_TRUE(Links().empty());
}

// Names in bytes that are not UTF-8 (a GB18030 system): nothing is made
// under the name they would turn into, beside the home folder or in the
// install folder; a programs folder of such a name is not known, as a
// missing desktop is not.
TEST_F(IntegrationWholeInstall, NamesThatAreNotUtf8MakeNoFolderOfAnotherName) {
  const std::string gbHome = root_ + "/\xC0\xEE\xCB\xC4";  // GB18030 bytes of two CJK characters
  const std::string gbLine = "lang\\\xBC\xF2\xCC\xE5\\strings.txt";
  struct Case {
    const char* what;
    std::string home;   // empty: the test's own
    Listing fileLists;  // changes of the set
    std::vector<std::u16string> boxes;
  } const cases[] = {
      {"home", gbHome, {}, {}},
      {"file list",
       "",
       {{"dvr/dvr files.ini", "dvr.exe\r\n" + gbLine + "\r\nuninstall.exe\r\nhelp-en.chm\r\n"}},
       {u"Setup isn't complete: 1 files could not be copied (first: "
        u"lang\\\uFFFD\uFFFD\uFFFD\uFFFD\\strings.txt)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFolderTree(U(Target(kDvr)));
    DeleteFolderTree(U(data_));
    PutArchive(c.fileLists);
    if (!c.home.empty()) {
      ASSERT_EQ(::mkdir(c.home.c_str(), 0700), 0);
      ::setenv("HOME", c.home.c_str(), 1);
      ::unsetenv("XDG_DATA_HOME");
    }
    Run(c.boxes.empty()
            ? Through(kDvr)
            : WithAfterCopy(Through(kDvr), {Action::AnswerBox(ui::IDOK)}, {LookAtIncompleteFinishPage()}));
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    EXPECT_EQ(Boxes(), c.boxes);
    for (const auto& [path, contents] : TreeListing(root_)) {
      EXPECT_EQ(path.find("\xEF\xBF\xBD"), std::string::npos) << path;
    }
  }
}

// What of a control's text does not fit its widget, or "" when all of it
// does: the text's extent in the widget's font against the room the style
// leaves it (a push button's contents, a radio button's or check box's label
// beside its indicator, a word-wrapped static's whole box, a group box's
// title line, a report list's header sections, each within the list's
// width).
std::string Clipped(QWidget* w) {
  const QFontMetrics metrics(w->font());
  QStyle* style = w->style();
  auto report = [](const QString& text, int needed, int room) {
    return needed <= room ? std::string()
                          : "\"" + text.toStdString() + "\" needs " + std::to_string(needed) + " px, has " +
                                std::to_string(room);
  };
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QRadioButton*>(w)) contents = QStyle::SE_RadioButtonContents;
    if (qobject_cast<QCheckBox*>(w)) contents = QStyle::SE_CheckBoxContents;
    const QRect room = style->subElementRect(contents, &option, w);
    return report(button->text(), metrics.horizontalAdvance(button->text()), room.width());
  }
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty()) return "";
    const QRect room = label->contentsRect();
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label->text());
    if (needed.width() > room.width()) return report(label->text(), needed.width(), room.width());
    return report(label->text() + "\" (lines", needed.height(), room.height());
  }
  if (auto* group = qobject_cast<QGroupBox*>(w)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    const int room = group->width() - title.left();
    return report(group->title(), metrics.horizontalAdvance(group->title()), room);
  }
  if (auto* list = qobject_cast<QTreeWidget*>(w)) {
    QHeaderView* header = list->header();
    if (header->isHidden()) return "";
    const int margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int i = 0; i < list->columnCount(); ++i) {
      const QString text = list->headerItem()->text(i);
      std::string cut = report(text, QFontMetrics(header->font()).horizontalAdvance(text) + margin,
                               header->sectionSize(i));
      if (cut.empty()) {
        cut = report(text + "\" (its end", header->sectionPosition(i) + header->sectionSize(i),
                     list->viewport()->width());
      }
      if (!cut.empty()) return "column " + std::to_string(i) + ": " + cut;
    }
  }
  return "";
}

// The text a control shows: a button's label, a static's text, a group
// box's title, a list's headers and cells, a combo box's or edit's text.
QString Shown(QWidget* w) {
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  if (auto* box = qobject_cast<QComboBox*>(w)) return box->currentText();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  QString text;
  if (auto* list = qobject_cast<QTreeWidget*>(w)) {
    for (int i = 0; i < list->columnCount(); ++i) text += list->headerItem()->text(i);
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      for (int i = 0; i < list->columnCount(); ++i) text += list->topLevelItem(row)->text(i);
  }
  return text;
}

// Shows the pages in the Qt dialogs on the offscreen platform and keeps a
// picture of each in screenshots/ beside the test program, for a person to
// look at; every visible text of each page is checked to fit its control.
// Each step waits for its dialog, takes its picture and leaves it with a
// button (or lets it end by itself), after choosing its list item `select`.
class QtPages {
 public:
  struct Step {
    std::string name;
    int dialog;
    int button;       // 0: the dialog ends by itself
    int select = -1;  // the language page's list item to choose first
  };
  QtPages(std::string prefix, std::vector<Step> steps) : prefix_(std::move(prefix)), steps_(std::move(steps)) {
    folder_ = SETUP_SCREENSHOTS_DIR;
    std::filesystem::create_directories(folder_);
  }
  // Starts polling in the event loops of the dialogs that `run` shows.
  void Drive(const std::function<void()>& run) {
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [this, &timer] {
      if (!Poll()) timer.stop();
    });
    timer.start(20);
    run();
    if (next_ < steps_.size()) ADD_FAILURE() << "never reached " << steps_[next_].name;
  }

 private:
  static QWidget* Visible(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == name) return w;
    return nullptr;
  }
  // False when done.
  bool Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box && box->isVisible()) {
        ADD_FAILURE() << "a message box: " << box->text().toStdString();
        Shoot(box, "messagebox");
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
          QTimer::singleShot(0, ok, &QAbstractButton::click);
        } else {
          QTimer::singleShot(0, box, &QWidget::close);
        }
        return true;
      }
    }
    if (next_ >= steps_.size()) return false;
    if (++polls_ > 3000) {  // a minute without progress: close what is open
      ADD_FAILURE() << "gave up waiting for " << steps_[next_].name;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) QTimer::singleShot(0, w, &QWidget::close);
      return true;
    }
    Step& step = steps_[next_];
    QWidget* window = Visible(QString("dialog-%1").arg(step.dialog));
    if (!window) return true;
    if (step.select >= 0) {
      auto* list = window->findChild<QComboBox*>(QString::number(IDC_COMBO_LANGUAGE));
      if (!list) {
        ADD_FAILURE() << step.name << ": no language list";
      } else {
        list->setCurrentIndex(step.select);
        emit list->activated(step.select);
      }
      step.select = -1;
      seen_ = 0;
    }
    if (++seen_ < 3) return true;  // a few polls to lay out and paint
    Shoot(window, step.name);
    for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!control->isVisible()) continue;
      const std::string cut = Clipped(control);
      if (!cut.empty())
        ADD_FAILURE() << prefix_ << step.name << ", control " << control->objectName().toStdString() << ": " << cut;
      if (const int boxes = uitest::Boxes(control->font(), Shown(control))) {
        ADD_FAILURE() << prefix_ << step.name << ", control " << control->objectName().toStdString() << ": "
                      << boxes << " characters of \"" << Shown(control).toStdString()
                      << "\" drawn as boxes (no installed font has them; on Debian fonts-wqy-zenhei does)";
      }
      auto* picture = qobject_cast<QLabel*>(control);
      if (picture && picture->hasScaledContents() && picture->pixmap().isNull())
        ADD_FAILURE() << prefix_ << step.name << ": the wizard picture is missing";
    }
    seen_ = 0;
    polls_ = 0;
    ++next_;
    if (step.button) {
      auto* button = window->findChild<QAbstractButton*>(QString::number(step.button));
      if (button) {
        // Clicked from an event of its own: a click that opens the next
        // modal dialog runs that dialog's loop inside it, and a timer is not
        // fired again while its own handler runs.
        QTimer::singleShot(0, button, &QAbstractButton::click);
      } else {
        ADD_FAILURE() << step.name << ": no button " << step.button;
      }
    }
    return true;
  }
  void Shoot(QWidget* window, const std::string& name) {
    char number[16];
    static int taken = 0;  // numbered across runs, in the order shown
    std::snprintf(number, sizeof number, "%03d-", ++taken);
    const std::filesystem::path file = folder_ / (number + prefix_ + name + ".png");
    EXPECT_TRUE(window->grab().save(QString::fromStdString(file.string()))) << file;
  }

  std::string prefix_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int polls_ = 0, seen_ = 0;
  std::filesystem::path folder_;
};

// The wizard languages: the language page's list item and the text section
// of the set's language file.
struct Language {
  int item;
  const char* section;
};

class IntegrationPagesInEveryLanguage : public IntegrationWholeInstall,
                                        public ::testing::WithParamInterface<Language> {};

TEST_P(IntegrationPagesInEveryLanguage, ScreenshotsOfEveryPageAndNoTextClipped) {
  const Language language = GetParam();
  const std::string prefix = std::string(language.section) + "-";
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ui::SetBackend(&ui::QtBackendInstance());
  QtPages dvr(prefix, {{"language", L, IDC_NEXT, language.item},
                       {"extraction", E, 0},
                       {"main", M, IDC_INSTALL_DVR},
                       {"driver", D, ui::IDOK},
                       {"folder-dvr", F, ui::IDOK},
                       {"record-drives", R, ui::IDOK},
                       {"copy", C, 0},
                       {"finish-dvr", X, ui::IDCANCEL},
                       {"main-again", M, IDC_EXIT}});
  dvr.Drive([] {
    CSetupApp app;
    app.InitInstance();
  });
  EXPECT_EQ(N(g_strLanguageSection), language.section);
  if (language.item == 0) {
    EXPECT_EQ(TreeListing(Target(kDvr)), DvrTree());
  }
  // The pages of the other kinds, shown on their own over the unpacked set
  // the DVR run left behind in the install folder's place, in the language
  // of the run, the folder page with a path too long for its box.
  Write(root_ + "/version.ini", Fixture("languages/version.ini"));
  g_strLanguageIni = U(root_ + "/version.ini");
  g_strLanguageSection = U(language.section);
  for (const Kind* kind : {&kClient, &kControl}) {
    g_nInstallMode = kind->mode;
    const std::string folder = Target(*kind) + "/a folder name long enough not to fit/" + kind->word;
    SetChoice(g_szInstallFolder, U(folder));
    ASSERT_TRUE(core::CreateDirectories(folder));
    const std::string word = kind->word;
    QtPages pages(prefix, {{"folder-" + word, F, ui::IDCANCEL}, {"finish-" + word, X, ui::IDCANCEL}});
    pages.Drive([] {
      CDirDialog page;
      page.DoModal();
      CFinishDialog finish;
      finish.DoModal();
    });
  }
  ui::SetBackend(nullptr);
  std::cout << "page pictures in " << SETUP_SCREENSHOTS_DIR << "\n";
}

INSTANTIATE_TEST_SUITE_P(, IntegrationPagesInEveryLanguage,
                         ::testing::Values(Language{0, "english"}, Language{1, "portuguese"},
                                           Language{2, "simplified"}, Language{3, "traditional"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.section); });

}  // namespace
