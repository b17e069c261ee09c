/*
 * Checks how the installer finds its texts, its wizard language and its single running copy.
 * Before unpacking, texts come from the "version" file beside the installer, chosen by the
 * g_nWizardLanguage index; after LoadWizardLanguage they come from the unpacked version.ini, in
 * the section named by its language value. The tests also cover the install-language list and its
 * reverse lookup, and the mapping from system LANGIDs to wizard indexes. Through
 * CSetupApp::InitInstance with scripted dialog actions, they check the language page's labels, its
 * relabelling when the selection changes, and the path on to the main dialog.
 */
#include "LanguageDlg.h"
#include "SetupApp.h"
#include "Resources.h"
#include "setup_test_support.h"

namespace setuptest {
namespace {

using ui::Action;
using Texts = SetupRoot;

TEST_F(Texts, LookupsBeforeAndAfterUnpacking) {
  Write(installer_ + "version",
        "[English]\nSetup=Setup EN\n[Traditional Chinese]\nNext=Next TW\nExtract_info=0123456789012345678901234567890123456789"
        "01234567890123456789012345\n");
  const std::string ini = root_ + "/set/Setup/version.ini";
  Write(ini, "[version]\nlanguage=2\ndvr version=V12345678901234567890\n[simplified]\nExit=Exit CN\n"
             "[language]\nlanguage3=SC\n[english]\nExit=Exit EN\n");
  SetChoice(g_szSetupFilesFolder, U(root_ + "/set/Setup/"));
  struct Case {
    int wizardLanguage;
    const TextKey* row;
    bool afterUnpacking;
    std::u16string expected;
  } cases[] = {
      {0, kLanguagePageTexts.Find(u"Setup"), false, u"Setup EN"},
      {0, kLanguagePageTexts.Find(u"Next"), false, u"Next >"},  // missing key
      {3, kLanguagePageTexts.Find(u"Next"), false, u"Next TW"},
      {3, kExtractTexts.Find(u"Extract_info"), false, std::u16string(63, u'0').replace(0, 63,
           U("012345678901234567890123456789012345678901234567890123456789012"))},  // cut to length-1
      {1, kLanguagePageTexts.Find(u"Select_language"), false, u"Please select the language of setup wizard"},
      {2, kMainTexts.Find(u"Exit"), true, u"Exit CN"},
      {2, kMainTexts.Find(u"Install_IE_Control"), true, u"Install IE Control"},
      {2, kDriverTexts.Find(u"Driver_prompt_info"), true,
       u"If you are the frist time to install this DVR seystem, you must install  DVR  video capture adaptor  drivers."},
  };
  for (const Case& c : cases) {
    g_nWizardLanguage = c.wizardLanguage;
    if (c.afterUnpacking) LoadWizardLanguage();
    EXPECT_EQ(c.afterUnpacking ? PageText(*c.row) : WizardText(*c.row), c.expected) << N(c.row->key);
  }
  // language=2 in version.ini selected the simplified section.
  EXPECT_EQ(g_strLanguageSection, u"simplified");
  // With a length of 16, "V12345678901234567890" comes back as its first 15 characters.
  EXPECT_EQ(LookupText(g_strLanguageIni, u"version", u"dvr version", u"V1.0", 16), u"V12345678901234");
  // A missing file yields the default passed in.
  EXPECT_EQ(LookupText(U(root_ + "/none.ini"), u"english", u"Exit", u"Exit", 64), u"Exit");
  // A language value outside 1-3 reads the English section.
  Write(ini, "[version]\nlanguage=7\n[english]\nExit=Exit EN\n");
  LoadWizardLanguage();
  EXPECT_EQ(g_strLanguageSection, u"english");
  EXPECT_EQ(PageText(*kMainTexts.Find(u"Exit")), u"Exit EN");
}

// Each languageN entry names a key, and that key's value in the current section is the item shown;
// InstallLanguageName maps the shown text back through the same section.
TEST_F(Texts, InstallLanguageListAndItsReverseLookup) {
  const std::string ini = root_ + "/version.ini";
  g_strLanguageSection = u"portuguese";
  g_strLanguageIni = U(ini);
  Write(ini, "[language]\nlanguage3=PT_NAME\n[portuguese]\nPT_NAME=Portugues\nPortugues=Portuguese\n");
  EXPECT_EQ(InstallLanguageItems(), std::vector<std::u16string>{u"Portugues"});
  EXPECT_EQ(InstallLanguageName(u"Portugues"), u"Portuguese");
  Write(ini, "[language]\n[portuguese]\n");
  // An empty language list still offers English.
  EXPECT_EQ(InstallLanguageItems(), std::vector<std::u16string>{u"English"});
  EXPECT_EQ(InstallLanguageName(u"English"), u"English");
}

TEST_F(Texts, SystemLanguageChoosesTheWizardLanguage) {
  struct Case {
    process::LANGID id;
    int index;
  } cases[] = {{1028, 3}, {1046, 1}, {2070, 1}, {2052, 2}, {4100, 2}, {3076, 0}, {1033, 0}, {0, 0}};
  // 1028 maps to 3; 1046 and 2070 map to 1; 2052 and 4100 map to 2; every other id, including 0,
  // maps to 0.
  for (const Case& c : cases) EXPECT_EQ(WizardLanguageFromLangId(c.id), c.index) << c.id;
  EXPECT_EQ(WizardLanguageSection(3), u"traditional");
  // An index past the known languages names English.
  EXPECT_EQ(WizardLanguageName(9), u"English");
}

TEST_F(Texts, LanguagePageLabelsItselfAndRelabelsOnChange) {
  // This locale preselects item 3, so the first look sees the Traditional Chinese labels.
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  Write(installer_ + "version",
        "[Traditional Chinese]\nSetup=TW Setup\nSelect_language=TW Select\nNext=TW Next\nEnglish=TW English\n"
        "[Portuguese]\nSetup=PT Setup\nNext=PT Next\nPortuguese=Portugues\n");
  std::vector<std::u16string> firstItems;
  ui::ScriptedBackend& b = Script({
      Action::Look([](ui::Dialog& d) {
        EXPECT_EQ(d.ComboGetCurSel(IDC_COMBO_LANGUAGE), 3);
        EXPECT_EQ(d.GetWindowText(), u"TW Setup");
        EXPECT_EQ(d.GetDlgItemText(IDC_LANGUAGE_GROUP), u"TW Select");
        EXPECT_EQ(d.GetDlgItemText(IDC_NEXT), u"TW Next");
        EXPECT_EQ(d.ComboGetLBText(IDC_COMBO_LANGUAGE, 0), u"TW English");
      }),
      Action::SelectItem(IDC_COMBO_LANGUAGE, 1),
      Action::Look([](ui::Dialog& d) {
        EXPECT_EQ(d.ComboGetCurSel(IDC_COMBO_LANGUAGE), 1);
        EXPECT_EQ(d.GetWindowText(), u"PT Setup");
        // The Portuguese section has no Select_language key, so the built-in text shows.
        EXPECT_EQ(d.GetDlgItemText(IDC_LANGUAGE_GROUP), u"Please select the language of setup wizard");
        EXPECT_EQ(d.ComboGetCount(IDC_COMBO_LANGUAGE), 4);
        EXPECT_EQ(d.ComboGetLBText(IDC_COMBO_LANGUAGE, 0), u"English");
        EXPECT_EQ(d.ComboGetLBText(IDC_COMBO_LANGUAGE, 1), u"Portugues");
      }),
      Action::Press(ui::VK_RETURN),
      Action::CloseBox(),
  });
  CSetupApp app;
  // After the language page is confirmed, the next dialog is closed, and InitInstance returns
  // FALSE.
  EXPECT_EQ(app.InitInstance(), FALSE);
  EXPECT_TRUE(b.Errors().empty());
  // In the C locale, item 0 is preselected.
  setenv("LC_ALL", "C", 1);
  Script({Action::Look([](ui::Dialog& d) { EXPECT_EQ(d.ComboGetCurSel(IDC_COMBO_LANGUAGE), 0); }), Action::CloseBox()});
  CSetupApp other;
  other.InitInstance();
  // Cleared so that later tests do not inherit the locale.
  unsetenv("LC_ALL");
}

TEST_F(Texts, SecondCopyEndsWithoutAWindow) {
  // Holding this mutex makes the installer act as a second copy: it returns FALSE without opening
  // any dialog.
  HANDLE held = process::CreateMutexW(nullptr, FALSE, u"Setup qzdvr");
  ASSERT_NE(held, nullptr);
  ui::ScriptedBackend& b = Script({});
  CSetupApp app;
  EXPECT_EQ(app.InitInstance(), FALSE);
  EXPECT_TRUE(b.Log().empty());
  process::CloseHandle(held);
}

TEST_F(Texts, NextRunsTheMainDialogInTheChosenLanguage) {
  // A real archive in data/ lets Next go through extraction to the main dialog.
  Write(installer_ + "data/Setup.rar", Read(std::string(SETUP_FIXTURES_DIR) + "/set.rar"));
  ui::ScriptedBackend& b = Script({
      Action::SelectItem(IDC_COMBO_LANGUAGE, 1),
      Action::ClickOn(IDC_NEXT),
      Action::TicksUntilEnd(3, 200000, IDD_EXTRACT_DIALOG),
      Action::Look([](ui::Dialog& d) { EXPECT_EQ(d.GetWindowText(), u"Instalar"); }, IDD_SETUP_DIALOG),
      Action::ClickOn(IDC_EXIT, IDD_SETUP_DIALOG),
  });
  CSetupApp app;
  app.InitInstance();
  EXPECT_TRUE(b.Errors().empty());
  // The index chosen on the language page is kept for the main dialog, which is titled in
  // Portuguese.
  EXPECT_EQ(g_nWizardLanguage, 1);
  EXPECT_EQ(TempEntries(), 0) << "the main dialog deletes the temporary folder";
}

}  // namespace
}  // namespace setuptest
