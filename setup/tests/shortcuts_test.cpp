/*
 * Checks the shortcut writers against desktop and program-menu folders set below a temporary
 * InstallSet root, comparing whole TreeListing results with the desktop entries the shell layer
 * would write. Each test picks the install language or folder with SetChoice and runs the writers
 * under a ScriptedRun, which records any message boxes. Two hooks inject failures:
 * shell::SetLinkFaults returns a chosen HRESULT at a given link step, and core::testing::FailNth
 * makes file writes fail with ENOSPC. TearDown resets both special folders and the link faults, so
 * no test's setup leaks into the next.
 */
#include "Shortcuts.h"

#include <gtest/gtest.h>

#include "core/syscalls.h"
#include "install_set.h"

namespace {

class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = set_.Root() + "/Desktop";
    programs_ = set_.Root() + "/applications";
    // Only the desktop is made here; the menu folder is left missing so each test sees the writer
    // create the group folders itself.
    ASSERT_TRUE(CreateFolderTree(core::Utf8ToUtf16(desktop_)));
    shell::SetSpecialFolder(shell::CSIDL_DESKTOPDIRECTORY, desktop_);
    shell::SetSpecialFolder(shell::CSIDL_PROGRAMS, programs_);  // made by the first group
  }
  void TearDown() override {
    shell::SetSpecialFolder(shell::CSIDL_DESKTOPDIRECTORY, "");
    shell::SetSpecialFolder(shell::CSIDL_PROGRAMS, "");
    shell::SetLinkFaults({});
  }
  // The entry a link to `target` in the install folder holds.
  std::string Entry(const char16_t* name, const std::string& target) const {
    // g_szInstallFolder is read at call time, so after SetChoice moves the install folder the
    // expected entries follow it.
    const std::u16string folder = g_szInstallFolder;
    return shell::DesktopEntry(name, folder + u"/" + core::Utf8ToUtf16(target), folder, folder);
  }
  // Only the help entry varies; the group is DVR/DVR with three entries, listed as TreeListing
  // names them, with folders ending in "/".
  std::map<std::string, std::string> DvrLinks(const std::string& help) const {
    return {{"DVR/", "<dir>"},
            {"DVR/DVR/", "<dir>"},
            {"DVR/DVR/help.desktop", Entry(u"help", help)},
            {"DVR/DVR/dvr.desktop", Entry(u"dvr", "dvr.exe")},
            {"DVR/DVR/uninstall.desktop", Entry(u"uninstall", "uninstall.exe")}};
  }

  InstallSet set_;
  std::string desktop_, programs_;
};

// Each row reruns the writer over the same folders, and the listing is compared whole, so each
// row's help.desktop must replace the previous one.
TEST_F(Shortcuts, DvrLinksWithTheHelpFileOfTheInstallLanguage) {
  struct Row {
    const char16_t* language;
    const char* help;
  } const rows[] = {{u"Portuguese", "help-po.chm"},
                    {u"Simplified Chinese", "help-ch.chm"},
                    {u"Traditional Chinese", "help-tr.chm"},
                    {u"English", "help-en.chm"},
                    {u"Deutsch", "help-en.chm"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(core::Utf16ToUtf8(row.language));
    // Portuguese and both Chinese languages get their own help file; English and any other name,
    // such as Deutsch, fall back to help-en.chm.
    SetChoice(g_szInstallLanguage, row.language);
    ScriptedRun run({});
    CreateDvrShortcuts();
    EXPECT_TRUE(run.Boxes().empty());
    EXPECT_EQ(TreeListing(desktop_),
              (std::map<std::string, std::string>{{"dvr.desktop", Entry(u"dvr", "dvr.exe")}}));
    EXPECT_EQ(TreeListing(programs_), DvrLinks(row.help));
  }
}

TEST_F(Shortcuts, ClientLinks) {
  ScriptedRun run({});
  CreateClientShortcuts();
  EXPECT_TRUE(run.Boxes().empty());
  EXPECT_EQ(TreeListing(desktop_),
            (std::map<std::string, std::string>{{"center.desktop", Entry(u"center", "Center.exe")}}));
  EXPECT_EQ(TreeListing(programs_),
            (std::map<std::string, std::string>{
                {"DVR/", "<dir>"},
                {"DVR/Tesmar/", "<dir>"},
                {"DVR/Tesmar/center.desktop", Entry(u"center", "Center.exe")},
                {"DVR/Tesmar/uninstall.desktop", Entry(u"uninstall", "uninstall.exe")}}));
}

// The second run finds the DVR group folder already there, so creating it must not fail, and every
// link must be rewritten to the new folder.
TEST_F(Shortcuts, SecondInstallOverwritesTheLinks) {
  ScriptedRun run({});
  CreateDvrShortcuts();
  const std::string second = set_.Root() + "/second";
  SetChoice(g_szInstallFolder, core::Utf8ToUtf16(second));
  CreateDvrShortcuts();  // the group folder exists now
  EXPECT_TRUE(run.Boxes().empty());
  EXPECT_EQ(TreeListing(programs_), DvrLinks("help-en.chm"));
  std::string entry;
  core::ReadWholeFile(desktop_ + "/dvr.desktop", &entry);
  EXPECT_NE(entry.find(second), std::string::npos);
}

// Links written on a full disk: each says "Save failed!", the links of an
// earlier install stay as they were, and no empty link is left.
TEST_F(Shortcuts, FullDiskKeepsTheEarlierLinksAndLeavesNoEmptyOne) {
  {
    ScriptedRun run({});
    CreateDvrShortcuts();
  }
  // Taken before the failing run, so a failed save that replaced or truncated an earlier link
  // would show up as a change.
  const auto desktopBefore = TreeListing(desktop_), programsBefore = TreeListing(programs_);
  SetChoice(g_szInstallFolder, core::Utf8ToUtf16(set_.Root() + "/second"));
  // Four OK answers cover one failed save each: the desktop link and the three menu links.
  ScriptedRun run(std::vector<ui::Action>(4, ui::Action::AnswerBox(ui::IDOK)));
  {
    core::testing::FailNth full(core::testing::Call::Write, 1, ENOSPC, 1 << 20);
    CreateDvrShortcuts();
  }
  // Every failed save reports the same text, so the number of boxes counts the failed links.
  EXPECT_EQ(run.Boxes(), std::vector<std::u16string>(4, u"Save failed!"));
  EXPECT_EQ(TreeListing(desktop_), desktopBefore);
  EXPECT_EQ(TreeListing(programs_), programsBefore);

  // A first install on a full disk: folders, but no link file.
  const std::string empty = set_.Root() + "/empty desktop";
  ASSERT_TRUE(core::CreateDirectory(empty));
  shell::SetSpecialFolder(shell::CSIDL_DESKTOPDIRECTORY, empty);
  ScriptedRun again({ui::Action::AnswerBox(ui::IDOK)});
  {
    core::testing::FailNth full(core::testing::Call::Write, 1, ENOSPC, 1 << 20);
    // On a failed write CreateDesktopShortcut returns 0, and the listing below shows no partial
    // file was left.
    EXPECT_EQ(CreateDesktopShortcut(u"/dvr.lnk", u"/opt/dvr/dvr.exe"), 0);
  }
  EXPECT_TRUE(TreeListing(empty).empty());
}

TEST_F(Shortcuts, MissingDesktopSkipsOnlyTheDesktopLink) {
  const std::string missing = set_.Root() + "/no desktop";
  shell::SetSpecialFolder(shell::CSIDL_DESKTOPDIRECTORY, missing);
  ScriptedRun run({});
  CreateDvrShortcuts();
  EXPECT_TRUE(run.Boxes().empty());
  EXPECT_FALSE(core::PathExists(missing));
  EXPECT_EQ(TreeListing(programs_), DvrLinks("help-en.chm"));
}

// Rows list HRESULTs for the link steps in order, the failing one last; the box texts show which
// failures are reported and whether the link is still saved.
TEST_F(Shortcuts, LinkFaultsAreShownAndDescriptionFaultsLetTheLinkBeSaved) {
  // Any failing HRESULT is enough here; the result below is checked only by its sign.
  const HRESULT fault = shell::HRESULT_FROM_WIN32(5);
  struct Row {
    const char* name;
    shell::LinkFaults faults;
    std::vector<std::u16string> boxes;
    bool saved;
  } const rows[] = {
      {"no link object", {fault}, {}, false},
      {"no persist interface", {S_OK, fault}, {}, false},
      {"path", {S_OK, S_OK, fault}, {u"SetPath failed!", u"Save failed!"}, false},
      {"description", {S_OK, S_OK, S_OK, fault}, {u"SetDescription failed!"}, true},
      {"working folder", {S_OK, S_OK, S_OK, S_OK, fault}, {u"SetDescription failed!"}, true},
      {"save", {S_OK, S_OK, S_OK, S_OK, S_OK, fault}, {u"Save failed!"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The link is named with .lnk, but the file checked at the end is the .desktop of the same
    // base name.
    const std::u16string link = core::Utf8ToUtf16(desktop_ + "/" + row.name + ".lnk");
    shell::SetLinkFaults(row.faults);
    ScriptedRun run({});
    const HRESULT result = CreateShellLink(u"/opt/dvr/dvr.exe", link.c_str());
    // Cleared right after the call, so the next row starts with no pending faults.
    shell::SetLinkFaults({});
    EXPECT_EQ(result < 0, !row.saved);  // a negative code on any failure
    EXPECT_EQ(run.Boxes(), row.boxes);
    EXPECT_EQ(core::FileExists(desktop_ + "/" + row.name + ".desktop"), row.saved);
  }
}

}  // namespace
