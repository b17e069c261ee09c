#include <gtest/gtest.h>

#include "CopyDialog.h"
#include "CopyFiles.h"
#include "Resources.h"
#include "DirDialog.h"
#include "PageIds.h"
#include "core/syscalls.h"
#include "install_set.h"

using ui::Action;
using Listing = std::map<std::string, std::string>;

namespace {

// One DVR install through the pages in Portuguese; the boxes shown and the
// dialogs opened (boxes as 0) in order. `onRecordPage` runs while the
// record-drive page is open.
std::vector<int> RunDvrInstall(std::vector<std::u16string>* boxes,
                               std::function<void(ui::Dialog&)> onRecordPage = [](ui::Dialog&) {}) {
  ScriptedRun run({Action::ClickOn(IDC_INSTALL_DVR), Action::ClickOn(ui::IDOK, IDD_DRIVER_DIALOG),
                   Action::SelectItem(IDC_COMBO_LANGUAGE, 1, IDD_DIR_DIALOG),
                   Action::ClickOn(ui::IDOK, IDD_DIR_DIALOG), Action::Look(onRecordPage, IDD_RECORD_DIALOG),
                   Action::ClickOn(ui::IDOK, IDD_RECORD_DIALOG),
                   Action::TicksUntilEnd(10, 400, IDD_COPY_DIALOG), Action::ClickOn(ui::IDCANCEL, IDD_FINISH_DIALOG),
                   Action::ClickOn(IDC_EXIT, IDD_SETUP_DIALOG)});
  {
    UnpackedSetupDlg main;
    main.DoModal();
  }
  EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
  std::vector<int> order;
  for (const ui::Record& r : run.Backend().Log()) {
    if (r.kind == ui::Record::Kind::DialogOpened) order.push_back(r.dialog);
    if (r.kind == ui::Record::Kind::MessageBox) order.push_back(0);
  }
  *boxes = run.Boxes();
  return order;
}

class CopyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_.PutSmallSet();
    set_.PlugCaptureCard();
    const std::string longLine(300, 'a');
    set_.Put("dvr/dvr files.ini", "bmp\\logo.bmp\r\n\r\nsub\\new\\x.dat\r\n..\\evil\r\n" + longLine + "\r\nDVR.exe");
    set_.Put("dvr/sub/new/x.dat", "x");
    set_.Put("evil", "outside the source folder");
  }
  InstallSet set_;
};

TEST_F(CopyFilesTest, ListedLinesAndExtras) {
  set_.PackAndUnpack();
  std::vector<std::u16string> boxes;
  RunDvrInstall(&boxes);
  EXPECT_EQ(set_.Read("bmp/logo.bmp"), "BM-logo");
  EXPECT_EQ(set_.Read("sub/new/x.dat"), "x");
  EXPECT_EQ(set_.Read("DVR.exe"), "dvr program");  // after the refused lines, the last line without a line end
  EXPECT_FALSE(FileExists(core::Utf8ToUtf16(set_.Install() + "/../evil")));
  for (const char* extra : {"orvik.ocx", "orvik.exe", "default.htm"})
    EXPECT_EQ(set_.Read(extra), std::string("Portuguese ") + extra);
  for (const char* folder : {"bmp", "picture", "alarm picture", "backup", "IpCamlanguage"})
    EXPECT_TRUE(set_.Installed(folder)) << folder;
  EXPECT_NE(set_.Read("qz.ini").find("lang=3"), std::string::npos);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"Setup isn't complete: 2 files could not be copied (first: ..\\evil)");
}

TEST_F(CopyFilesTest, MissingExtraGivesOneMessageBeforeTheFinishPage) {
  set_.Put("dvr/dvr files.ini", "bmp\\logo.bmp\r\n");
  ::unlink((set_.Set() + "orvik/Portuguese/orvik.exe").c_str());
  std::vector<std::u16string> boxes;
  const std::vector<int> order = RunDvrInstall(&boxes);
  EXPECT_EQ(boxes, std::vector<std::u16string>{u"Setup isn't complete: 1 files could not be copied (first: orvik.exe)"});
  EXPECT_EQ(order, (std::vector<int>{IDD_SETUP_DIALOG, IDD_DRIVER_DIALOG, IDD_DIR_DIALOG, IDD_RECORD_DIALOG,
                                     IDD_COPY_DIALOG, 0, IDD_FINISH_DIALOG}));
  EXPECT_TRUE(set_.Installed("orvik.ocx"));
}

TEST_F(CopyFilesTest, EveryKindCreatesTheFoldersOfItsLines) {
  set_.Put("tesmar/sub/y.dat", "y");
  const std::vector<std::u16string> lines{u"sub\\y.dat", u"client.dat", u"missing.dat"};
  ASSERT_TRUE(CreateFolderTree(core::Utf8ToUtf16(set_.Install())));
  g_nFileIndex = 0;
  g_copyTally.Reset();
  CopyListedLines(INSTALL_CLIENT, lines);
  EXPECT_EQ(set_.Read("sub/y.dat"), "y");
  EXPECT_EQ(set_.Read("client.dat"), "client");
  EXPECT_EQ(g_nFileIndex, 3);
  EXPECT_EQ(g_copyTally.failures, 1);
  EXPECT_EQ(g_copyTally.first, u"missing.dat");
}

// A copy that fails part way through a file (a write refused after the
// first piece), a copy over a program whose disk is full at once, and a
// source that cannot be read: the earlier target stays byte for byte, a new
// one is not made, and nothing is left beside either.
TEST_F(CopyFilesTest, FailedCopyLeavesTheEarlierTargetAndNothingBeside) {
  const std::string big(1 << 20, 'b');
  set_.Put("big.dll", big);
  const std::u16string source = core::Utf8ToUtf16(set_.Set() + "big.dll");
  const std::string folder = set_.Root() + "/target";
  ASSERT_TRUE(core::CreateDirectory(folder));
  ASSERT_TRUE(core::WriteWholeFile(folder + "/dvr.exe", "the working program"));
  struct Case {
    const char* what;
    const char* target;
    int nth;  // the write that fails
    std::u16string source;
  } const cases[] = {
      {"in the middle, over a program", "dvr.exe", 2, source},
      {"at once, over a program", "dvr.exe", 1, source},
      {"in the middle, a new file", "h264.dll", 2, source},
      {"a source that is a folder", "dvr.exe", 1 << 20, core::Utf8ToUtf16(set_.Set())},
  };
  const Listing before = TreeListing(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      core::testing::FailNth full(core::testing::Call::Write, c.nth, ENOSPC, 1 << 20);
      EXPECT_FALSE(CopyOneFile(c.source, core::Utf8ToUtf16(folder + "/" + c.target)));
    }
    EXPECT_EQ(TreeListing(folder), before);
  }
  EXPECT_TRUE(CopyOneFile(source, core::Utf8ToUtf16(folder + "/dvr.exe")));
  EXPECT_EQ(TreeListing(folder), (Listing{{"dvr.exe", big}}));
}

TEST_F(CopyFilesTest, UnwritableFolderNameInstallsNothing) {
  for (const char16_t* name : {u"/tmp/a\nb", u"/tmp/a\"b", u"/tmp/a\tb"}) {
    SCOPED_TRACE(core::Utf16ToUtf8(name));
    EXPECT_FALSE(IsWritableFolderName(name));
    std::vector<std::u16string> boxes;
    // The folder page refuses such names; one that reaches the copy all
    // the same is not used.
    RunDvrInstall(&boxes, [&](ui::Dialog&) { SetChoice(g_szInstallFolder, name); });
    EXPECT_FALSE(FileExists(name));
    // Nothing is registered after the incomplete copy, so run.cmd is not
    // tried either.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"1 files could not be copied"), std::u16string::npos);
  }
  EXPECT_TRUE(IsWritableFolderName(u"/opt/DVR program (x86)"));
}

}  // namespace
