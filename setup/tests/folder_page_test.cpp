// The folder page: its controls by install kind, the language and video
// standard defaults, the channel list, the folder chooser and what Next
// writes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DirDialog.h"
#include "QzIni.h"
#include "install_set.h"
#include "ini/ini.h"

using ui::Action;

namespace {

// Template id of the folder page; every scripted action and look in this file is aimed at that
// page.
constexpr int F = IDD_DIR_DIALOG;

// Reads the combo's item texts by index, from 0 up to ComboGetCount, so an empty combo gives an
// empty vector.
std::vector<std::u16string> ComboItems(ui::Dialog& page, int id) {
  std::vector<std::u16string> items;
  for (int i = 0; i < page.ComboGetCount(id); ++i) items.push_back(page.ComboGetLBText(id, i));
  return items;
}

// Each row maps a reported input count to the expected channel list and its preselected index. For
// example, 3 inputs list 3, 6, 9 and 12 and select index 3. Counts from 4 to 20 list the count and
// 32, with index 1 selected. 32 or more list only 32. After OK, m_nChannelChoice is the selected
// index plus one, and WriteDvrSettings stores that same number as switchmode in qz.ini.
TEST(FolderPage, ChannelListFollowsTheInputs) {
  struct Row {
    int inputs;
    std::vector<std::u16string> items;
    int selected;
  } const rows[] = {
      {-1, {u"0", u"0", u"0", u"0"}, 3},  // an SDK failure counts as no inputs
      {0, {u"0", u"0", u"0", u"0"}, 3},
      {1, {u"1", u"2", u"3", u"4"}, 3},
      {3, {u"3", u"6", u"9", u"12"}, 3},
      {4, {u"4", u"8"}, 1},
      {16, {u"16", u"32"}, 1},
      {20, {u"20", u"32"}, 1},
      {32, {u"32"}, 0},
      {64, {u"32"}, 0},
  };
  for (const Row& row : rows) {
    // Tags each failure with the row's input count.
    SCOPED_TRACE(row.inputs);
    // A fresh set per row gives each row its own empty install folder, so one row's qz.ini cannot
    // answer for another.
    InstallSet set;
    // The look runs while the page is still open, before the OK click closes it and the choice is
    // stored.
    ScriptedRun run({Action::Look([&](ui::Dialog& page) {
                       EXPECT_EQ(ComboItems(page, IDC_COMBO_CHANNELS), row.items);
                       EXPECT_EQ(page.ComboGetCurSel(IDC_COMBO_CHANNELS), row.selected);
                     }, F),
                     Action::ClickOn(ui::IDOK, F)});
    CDirDialog page;
    // The count is set before DoModal because the list is filled when the page opens.
    page.m_nSubDeviceCount = row.inputs;
    page.DoModal();
    EXPECT_EQ(page.m_nChannelChoice, row.selected + 1);
    // The install folder is made first so that WriteDvrSettings has a folder in which to write
    // qz.ini.
    ASSERT_TRUE(CreateFolderTree(core::Utf8ToUtf16(set.Install())));
    WriteDvrSettings(page.m_nChannelChoice);
    const std::u16string ini = core::Utf8ToUtf16(set.Install() + "/qz.ini");
    // The default of 0 can never equal the expected value, which is at least 1, so a missing key
    // fails every row.
    EXPECT_EQ(ini::GetPrivateProfileIntW(u"SYSTEM", u"switchmode", 0, ini.c_str()),
              static_cast<UINT>(row.selected + 1));
  }
}

// With 16 inputs the list is "16" and "32". Picking item 0 must give choice 1, its position plus
// one, not the 16 shown in its text.
TEST(FolderPage, ChosenChannelItemIsItsPosition) {
  InstallSet set;
  ScriptedRun run({Action::SelectItem(IDC_COMBO_CHANNELS, 0, F), Action::ClickOn(ui::IDOK, F)});
  CDirDialog page;
  page.m_nSubDeviceCount = 16;
  page.DoModal();
  EXPECT_EQ(page.m_nChannelChoice, 1);
}

// Each row sets LC_ALL and writes a version.ini listing the first `languages` names. zh_TW and
// zh_HK select Traditional Chinese, pt_BR and pt_PT Portuguese, and zh_CN and zh_SG Simplified
// Chinese. Any other locale selects English, and only zh_TW turns on NTSC. When the wanted index
// is not below the listed count, the selection falls back to 0.
TEST(FolderPage, SystemLanguageChoosesLanguageAndVideoStandard) {
  struct Row {
    const char* locale;
    int languages;  // install languages listed
    int selected;
    bool ntsc;
  } const rows[] = {
      {"zh_TW.UTF-8", 4, 3, true},  {"zh_HK.UTF-8", 4, 3, false}, {"pt_BR.UTF-8", 4, 1, false},
      {"pt_PT.UTF-8", 4, 1, false}, {"zh_CN.UTF-8", 4, 2, false}, {"zh_SG.UTF-8", 4, 2, false},
      {"C", 4, 0, false},           {"zh_TW.UTF-8", 3, 0, true},  // index 3 is not below the count
      {"pt_BR.UTF-8", 0, 0, false},  // only "English"
  };
  const char* names[] = {"English", "Portuguese", "Simplified Chinese", "Traditional Chinese"};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " " + std::to_string(row.languages));
    InstallSet set;
    std::string ini = "[language]\r\n";
    // Writes lines such as "language0=English" under [language], ended by CRLF.
    for (int i = 0; i < row.languages; ++i) ini += "language" + std::to_string(i) + "=" + names[i] + "\r\n";
    set.Put("version.ini", ini);
    ::setenv("LC_ALL", row.locale, 1);
    ScriptedRun run({Action::Look([&](ui::Dialog& page) {
                       // Even an empty language list shows one item, hence the minimum of 1.
                       EXPECT_EQ(page.ComboGetCount(IDC_COMBO_LANGUAGE), std::max(row.languages, 1));
                       EXPECT_EQ(page.ComboGetCurSel(IDC_COMBO_LANGUAGE), row.selected);
                       // Exactly one of the two radio buttons must be checked, whichever standard
                       // the locale chose.
                       EXPECT_EQ(page.IsDlgButtonChecked(IDC_RADIO_NTSC), row.ntsc ? ui::BST_CHECKED : ui::BST_UNCHECKED);
                       EXPECT_EQ(page.IsDlgButtonChecked(IDC_RADIO_PAL), row.ntsc ? ui::BST_UNCHECKED : ui::BST_CHECKED);
                     }, F),
                     Action::ClickOn(ui::IDOK, F)});
    CDirDialog page;
    page.DoModal();
    // Both globals are written only by OK. With no languages listed, the name is still names[0],
    // "English".
    EXPECT_EQ(g_bNtsc, row.ntsc ? 1 : 0);
    EXPECT_EQ(std::u16string(g_szInstallLanguage), core::Utf8ToUtf16(names[row.selected]));
  }
}

// For each install kind this checks the page title, the default folder (the kind's folder word on
// drive C:) and which controls are visible. Only a DVR install shows the video format and channel
// controls and fills the channel combo. The PAL button text differs between kinds.
TEST(FolderPage, ControlsAndDefaultFolderFollowTheInstallKind) {
  struct Row {
    int mode;
    const char16_t* title;
    const char* word;
  } const rows[] = {{INSTALL_DVR, u"DVR install directory", "dvr"},
                    {INSTALL_CLIENT, u"Client install directory", "tesmar"},
                    {INSTALL_IE_CONTROL, u"IE Control install directory", "orvik"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    InstallSet set;
    // Set after the InstallSet, whose constructor resets the mode to DVR; set.Install() reads the
    // mode at each call.
    g_nInstallMode = row.mode;
    const bool dvr = row.mode == INSTALL_DVR;
    ScriptedRun run({Action::Look([&](ui::Dialog& page) {
                       EXPECT_EQ(page.GetWindowText(), row.title);
                       EXPECT_EQ(page.GetDlgItemText(IDC_EDIT_FOLDER), core::Utf8ToUtf16(set.Root() + "/C/" + row.word));
                       for (int id : {IDC_GROUP_VIDEO_FORMAT, IDC_RADIO_PAL, IDC_RADIO_NTSC, IDC_GROUP_CHANNELS,
                                      IDC_STATIC_CHANNELS, IDC_COMBO_CHANNELS})
                         EXPECT_EQ(page.IsItemVisible(id), dvr) << id;
                       for (int id : {IDC_COMBO_LANGUAGE, IDC_EDIT_FOLDER, IDC_BROWSE})
                         EXPECT_TRUE(page.IsItemVisible(id)) << id;
                       EXPECT_EQ(page.GetDlgItemText(IDC_RADIO_PAL), dvr ? u"PAL" : u" PAL");
                       EXPECT_EQ(page.ComboGetCount(IDC_COMBO_CHANNELS), dvr ? 2 : 0);
                     }, F),
                     Action::ClickOn(ui::IDOK, F)});
    CDirDialog page;
    // With 4 inputs the DVR list is "4" and "8", preselecting index 1, so choice 7 becomes 2. The
    // other kinds leave the 7 untouched.
    page.m_nSubDeviceCount = 4;
    page.m_nChannelChoice = 7;
    page.DoModal();
    EXPECT_EQ(std::u16string(g_szInstallFolder), core::Utf8ToUtf16(set.Root() + "/C/" + row.word));
    EXPECT_EQ(page.m_nChannelChoice, dvr ? 2 : 7) << "only a DVR install chooses channels";
  }
}

// Browse opens a chooser titled "Choose folder", and the word "dvr" is appended to an absolute
// choice without doubling a trailing slash. A cancelled or relative choice leaves the edit
// unchanged with no message. A line break, double quote or control character gives one message and
// no change. A 257-character choice is refused with a message once "/dvr" is added, yet a
// 301-character choice is dropped without a message.
TEST(FolderPage, FolderChooserAppendsTheFolderWord) {
  InstallSet set;
  const std::u16string root = core::Utf8ToUtf16(set.Root());
  const std::u16string programs = root + u"/D/Programs";
  struct Row {
    const char* name;
    std::u16string chosen;  // empty: cancelled
    std::u16string folder;  // the edit's text afterwards
    bool refused;           // with a message
  } const rows[] = {
      {"drive root", u"/", u"/dvr", false},
      {"subfolder", programs, programs + u"/dvr", false},
      {"folder with a trailing slash", root + u"/D/", root + u"/D/dvr", false},
      {"cancelled", u"", root + u"/C/dvr", false},
      {"not absolute", u"D/Programs", root + u"/C/dvr", false},
      {"line break", root + u"/a\nb", root + u"/C/dvr", true},
      {"double quote", root + u"/a\"b", root + u"/C/dvr", true},
      {"control character", root + u"/a\tb", root + u"/C/dvr", true},
      {"too long with the word", u"/" + std::u16string(256, u'x'), root + u"/C/dvr", true},
      {"too long as it is", u"/" + std::u16string(300, u'x'), root + u"/C/dvr", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Action> script{Action::ClickOn(IDC_BROWSE, F), Action::ChooseFolder(row.chosen)};
    // The message box must be answered before the look can run.
    if (row.refused) script.push_back(Action::AnswerBox(ui::IDOK));
    script.push_back(Action::Look([&](ui::Dialog& page) {
      EXPECT_EQ(page.GetDlgItemText(IDC_EDIT_FOLDER), row.folder);
    }, F));
    script.push_back(Action::ClickOn(ui::IDOK, F));
    ScriptedRun run(script);
    CDirDialog page;
    page.DoModal();
    EXPECT_EQ(std::u16string(g_szInstallFolder), row.folder);
    EXPECT_EQ(run.Boxes().size(), row.refused ? 1u : 0u);
    // An empty error list means the page did exactly what the script expected, in order.
    EXPECT_TRUE(run.Backend().Errors().empty());
    const auto log = run.Backend().Log();
    // Finds the chooser in the backend log to check the title it was opened with.
    const auto chooser = std::find_if(log.begin(), log.end(), [](const ui::Record& r) {
      return r.kind == ui::Record::Kind::Folder;
    });
    ASSERT_NE(chooser, log.end());
    EXPECT_EQ(chooser->title, u"Choose folder");
  }
}

// A default folder that a chosen one would not be (the home folder's name
// holds a double quote, or is too long) is refused at Next with the same
// message; the page stays until another folder is chosen.
TEST(FolderPage, DefaultFolderIsCheckedAsAChosenOne) {
  // Only "/long" is made too long, by the padding below.
  const char* const homes[] = {"/o\"brien", "/o\nbrien", "/long"};
  for (const char* home : homes) {
    SCOPED_TRACE(home);
    InstallSet set;
    std::string drive = set.Root() + home;
    // Only "/long" ends in 'g'. The padding sets the drive path to exactly 257 characters, so the
    // default folder with "/dvr" is 261.
    if (drive.back() == 'g') drive += "/" + std::string(256 - drive.size(), 'g');
    // Replaces the drive table so that the default folder is this drive plus "/dvr".
    drives::SetDriveTable({{'C', drive, drives::DRIVE_FIXED, true, 1ull << 36, 1ull << 34, 1ull << 34}});
    const std::u16string chosen = core::Utf8ToUtf16(set.Root() + "/D");
    // The first Next is refused with a message and the page stays, showing the default. The chosen
    // folder on D is then accepted by the second Next.
    ScriptedRun run({Action::ClickOn(ui::IDOK, F), Action::AnswerBox(ui::IDOK),
                     Action::Look([&](ui::Dialog& page) {
                       EXPECT_EQ(page.GetDlgItemText(IDC_EDIT_FOLDER), core::Utf8ToUtf16(drive + "/dvr"));
                     }, F),
                     Action::ClickOn(IDC_BROWSE, F), Action::ChooseFolder(chosen), Action::ClickOn(ui::IDOK, F)});
    CDirDialog page;
    page.DoModal();
    EXPECT_EQ(page.m_nState, PAGE_NEXT);
    EXPECT_EQ(std::u16string(g_szInstallFolder), chosen + u"/dvr");
    ASSERT_EQ(run.Boxes().size(), 1u);
    // Only the prefix of the message is fixed; the rest varies with the folder.
    EXPECT_EQ(run.Boxes()[0].rfind(u"This folder cannot be used: ", 0), 0u);
    EXPECT_TRUE(run.Backend().Errors().empty());
  }
}

// The C locale defaults to PAL, so g_bNtsc becomes 1 only through the click on NTSC.
TEST(FolderPage, ChosenNtscIsWritten) {
  InstallSet set;
  ScriptedRun run({Action::ClickOn(IDC_RADIO_NTSC, F), Action::ClickOn(ui::IDOK, F)});
  CDirDialog page;
  page.DoModal();
  EXPECT_EQ(page.m_nState, PAGE_NEXT);
  EXPECT_EQ(g_bNtsc, 1);
}

TEST(FolderPage, ClientFolderWordAndBackWritesNothing) {
  InstallSet set;
  // Captured while the mode is still DVR, so this is the DVR default folder.
  const std::u16string before = g_szInstallFolder;
  g_nInstallMode = INSTALL_CLIENT;
  // A client install appends "tesmar" to the chosen folder instead of "dvr".
  ScriptedRun run({Action::ClickOn(IDC_BROWSE, F), Action::ChooseFolder(u"/opt"), Action::Look([](ui::Dialog& page) {
                     EXPECT_EQ(page.GetDlgItemText(IDC_EDIT_FOLDER), u"/opt/tesmar");
                   }, F),
                   Action::ClickOn(IDC_BACK, F)});
  CDirDialog page;
  page.DoModal();
  EXPECT_EQ(page.m_nState, PAGE_BACK);
  // Back leaves the page with PAGE_BACK and writes nothing, even after a folder was chosen.
  EXPECT_EQ(std::u16string(g_szInstallFolder), before);
}

}  // namespace
