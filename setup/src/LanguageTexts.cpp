/*
 * Defines the installer's text catalogue, one table per window. Each row holds a key, its English
 * default, where the text goes, a control id or position, a buffer length and a mask of install
 * kinds. Before unpacking, WizardText reads the "version" file beside the installer, using the
 * wizard language's English name as the section. After unpacking, PageText and the
 * install-language list read g_strLanguageIni and g_strLanguageSection, which LoadWizardLanguage
 * sets, so it has to run before them. ApplyText then puts a looked-up text into a dialog according
 * to its row's target.
 */
#include "LanguageTexts.h"

#include <cstring>

#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "core/text.h"
#include "ini/ini.h"

// Both globals stay empty until LoadWizardLanguage fills them.
std::u16string g_strLanguageSection;
std::u16string g_strLanguageIni;

namespace {

using T = TextTarget;
// One bit per install mode; a row whose kinds is kDvr | kIe is meant for both of those modes.
constexpr unsigned kDvr = 1u << INSTALL_DVR;
constexpr unsigned kClient = 1u << INSTALL_CLIENT;
constexpr unsigned kIe = 1u << INSTALL_IE_CONTROL;
constexpr unsigned kAll = kAllKinds;

// Local control ids: the Next buttons use IDOK, and the Cancel or Finish buttons use IDCANCEL.
constexpr int IDOK = 1, IDCANCEL = 2;

// The ComboItem ids 0 to 3 follow the order of WizardLanguageName, and CLanguageDlg relies on that
// order when it rebuilds the list.
const TextKey kA[] = {
    {u"Setup", u"Setup", T::Title, 0, 64, kAll},
    {u"Select_language", u"Please select the language of setup wizard", T::Control, 1056, 64, kAll},
    {u"Next", u"Next >", T::Control, 1055, 64, kAll},
    {u"English", u"English", T::ComboItem, 0, 64, kAll},
    {u"Portuguese", u"Portuguese", T::ComboItem, 1, 64, kAll},
    {u"Simplified Chinese", u"Simplified Chinese", T::ComboItem, 2, 64, kAll},
    {u"Traditional Chinese", u"Traditional Chinese", T::ComboItem, 3, 64, kAll},
};

const TextKey kB[] = {
    {u"Extract_info", u"Extracting file,please wait...", T::BarText, 1013, 64, kAll},
};

const TextKey kC[] = {
    {u"Setup", u"Setup", T::Title, 0, 64, kAll},
    {u"Install_dvr", u"Install DVR", T::VersionedButton, 1017, 64, kAll},
    {u"Install_client", u"Install Client", T::VersionedButton, 1011, 64, kAll},
    {u"Install_IE_Control", u"Install IE Control", T::VersionedButton, 1053, 64, kAll},
    {u"Exit", u"Exit", T::Control, 1016, 64, kAll},
};

const TextKey kD[] = {
    {u"Install_driver", u"Install driver", T::Title, 0, 128, kAll},
    {u"Driver", u"Driver", T::Control, 1041, 128, kAll},
    {u"Driver_prompt_info",
     u"If you are the frist time to install this DVR seystem, you must install  DVR  video capture adaptor  drivers.",
     T::Control, 1040, 128, kAll},
    {u"Driver_setup", u"Driver setup", T::Control, 1042, 128, kAll},
    {u"Install_dvr_driver", u" Install video device driver", T::Control, 1020, 128, kAll},
    {u"Skip_driver", u" Skip installing video device driver ", T::Control, 1021, 128, kAll},
    {u"Back", u"< Back", T::Control, 1008, 128, kAll},
    {u"Next", u"Next >", T::Control, IDOK, 128, kAll},
    {u"Cancel", u"Cancel", T::Control, IDCANCEL, 128, kAll},
    {u"No_card_prompt", u"No card is found, please check if the hardware is plugged properly!", T::MessageBox, 0,
     128, kAll},
};

const TextKey kE[] = {
    {u"NO_CARD_ERROR", u"No hardware!No DVR card!Please plug in DVR card, then install the device driver!",
     T::MessageBox, 0, 128, kAll},
};

// The three Title rows differ only in kinds, one per install mode. Choose_folder alone has a
// 64-character buffer.
const TextKey kF[] = {
    {u"DVR_install_directory", u"DVR install directory", T::Title, 0, 256, kDvr},
    {u"Client_install_directory", u"Client install directory", T::Title, 0, 256, kClient},
    {u"IE_ininstall_directory", u"IE Control install directory", T::Title, 0, 256, kIe},
    {u"Select_video_format", u"Please select video format", T::Control, 1025, 256, kDvr},
    {u"PAL", u"PAL", T::Control, 1024, 256, kDvr},
    {u"NTSL", u"NTSC", T::Control, 1023, 256, kDvr},
    {u"SELECT_CHNNEL_NUMBER", u"Please select number of channels", T::Control, 1058, 256, kDvr},
    {u"VIDEO_CHANNEL", u"Video channels:", T::Control, 1060, 256, kDvr},
    {u"Install_language", u"Install language", T::Control, 1047, 256, kAll},
    {u"Choose_language", u"Choose language:", T::Control, 1048, 256, kAll},
    {u"Destination_folder", u"Destination folder", T::Control, 1049, 256, kAll},
    {u"Browse", u"Browse", T::Control, 1012, 256, kAll},
    {u"Back", u"< Back", T::Control, 1008, 256, kAll},
    {u"Next", u"Next >", T::Control, IDOK, 256, kAll},
    {u"Cancel", u"Cancel", T::Control, IDCANCEL, 256, kAll},
    {u"Choose_folder", u"Choose folder", T::BrowserTitle, 0, 64, kAll},
};

// The ListColumn ids are column positions 0 to 2, and their texts are cut to 31 characters.
const TextKey kG[] = {
    {u"Record_driver", u"Record driver", T::Title, 0, 128, kAll},
    {u"Select_record_driver", u"Please select the record driver", T::Control, 1019, 128, kAll},
    {u"Record_note_prompt", u"Note: Must select one driver!", T::Control, 1046, 128, kAll},
    {u"Back", u"< Back", T::Control, 1014, 128, kAll},
    {u"Next", u"Next >", T::Control, IDOK, 128, kAll},
    {u"Cancel", u"Cancel", T::Control, IDCANCEL, 128, kAll},
    {u"Driver_for_record", u"Driver", T::ListColumn, 0, 32, kAll},
    {u"Total_space", u"Total space(G)", T::ListColumn, 1, 32, kAll},
    {u"Free_space", u"Free space(G)", T::ListColumn, 2, 32, kAll},
    {u"Driver_error", u"Error!Must choose one driver!", T::MessageBox, 0, 128, kAll},
};

const TextKey kH[] = {
    {u"Copy_prompt", u"Progress of copying files...", T::Control, 1040, 64, kAll},
    {u"Processing_completed", u"Processing completed ", T::BarText, 1013, 64, kAll},
};

// The three success rows share control 1019 and are told apart by kinds, as are the two Run rows
// on 1051.
const TextKey kI[] = {
    {u"Setup_finish", u"Finish", T::Title, 0, 128, kAll},
    {u"Install_DVR_success", u"Install DVR success", T::Control, 1019, 128, kDvr},
    {u"Install_client_success", u"Install Client success", T::Control, 1019, 128, kClient},
    {u"Install_IE_success", u"Install IE Control success", T::Control, 1019, 128, kIe},
    {u"Run_DVR", u"Run DVR", T::Control, 1051, 128, kDvr},
    {u"Run_client", u"Run Client", T::Control, 1051, 128, kClient},
    {u"Register_IE", u"Register IE control", T::Control, 1052, 128, kDvr | kIe},
    {u"Back", u"< Back", T::Control, 1014, 128, kAll},
    {u"Next", u"Next >", T::Control, IDOK, 128, kAll},
    {u"Finish", u"Finish", T::Control, IDCANCEL, 128, kAll},
};

// The row count comes from the array type, so it cannot drift from the table's contents.
template <size_t N>
constexpr TextTable Table(const TextKey (&rows)[N]) {
  return TextTable{rows, N};
}

// A default that no real language entry is expected to equal, so an absent key can be told apart
// from a present one.
const char16_t kNoLanguage[] = u"NO LANGUGAE";

}  // namespace

const TextTable kLanguagePageTexts = Table(kA);
const TextTable kExtractTexts = Table(kB);
const TextTable kMainTexts = Table(kC);
const TextTable kDriverTexts = Table(kD);
const TextTable kProbeTexts = Table(kE);
const TextTable kFolderTexts = Table(kF);
const TextTable kRecordTexts = Table(kG);
const TextTable kCopyTexts = Table(kH);
const TextTable kFinishTexts = Table(kI);

// Linear scan in table order; the first row with an equal key wins, and the key must be a
// terminated string.
const TextKey* TextTable::Find(const char16_t* key) const {
  for (const TextKey& row : *this) {
    if (std::u16string(row.key) == key) return &row;
  }
  return nullptr;
}

// Any index but 1 to 3 gives "English"; for example, -1 or 7 both give "English".
std::u16string WizardLanguageName(int index) {
  switch (index) {
    case 1: return u"Portuguese";
    case 2: return u"Simplified Chinese";
    case 3: return u"Traditional Chinese";
    default: return u"English";
  }
}

// Lower-case section names used for "version.ini", unlike the display names that serve as sections
// of "version".
std::u16string WizardLanguageSection(int index) {
  switch (index) {
    case 1: return u"portuguese";
    case 2: return u"simplified";
    case 3: return u"traditional";
    default: return u"english";
  }
}

// For example, 2052 or 4100 gives 2, which is "Simplified Chinese"; any id not listed gives 0,
// English.
int WizardLanguageFromLangId(process::LANGID id) {
  switch (id) {
    case 1028: return 3;
    case 1046:
    case 2070: return 1;
    case 2052:
    case 4100: return 2;
    default: return 0;
  }
}

std::u16string LookupText(const std::u16string& file, const std::u16string& section, const char16_t* key,
                          const char16_t* english, int length) {
  // The buffer always has at least one character, so &buffer[0] is valid even when length is 0 or
  // negative.
  std::u16string buffer(static_cast<size_t>(length > 0 ? length : 1), u'\0');
  DWORD n = ini::GetPrivateProfileStringW(section.c_str(), key, english, &buffer[0], static_cast<DWORD>(length),
                                          file.c_str());
  // The returned count excludes the terminator, so resizing trims the padding. For example, with
  // length 64 and no "Next" key the result is "Next >" with 6 characters, and a 100-character text
  // comes back as 63.
  buffer.resize(n);
  return buffer;
}

std::u16string WizardText(const TextKey& row) {
  // The module folder is fetched again on every call, and the section follows whatever
  // g_nWizardLanguage holds at that moment.
  return LookupText(GetModuleFolder() + u"version", WizardLanguageName(g_nWizardLanguage), row.key, row.english,
                    row.length);
}

std::u16string PageText(const char16_t* key, const char16_t* english, int length) {
  return LookupText(g_strLanguageIni, g_strLanguageSection, key, english, length);
}

std::u16string PageText(const TextKey& row) { return PageText(row.key, row.english, row.length); }

// listId is used only by ComboItem and ListColumn rows. MessageBox and BrowserTitle rows change
// nothing here.
void ApplyText(ui::Dialog& dialog, const TextKey& row, const std::u16string& text, int listId) {
  switch (row.target) {
    case TextTarget::Title: dialog.SetWindowText(text); break;
    case TextTarget::Control:
    case TextTarget::BarText:
    case TextTarget::VersionedButton: dialog.SetDlgItemText(row.id, text); break;
    case TextTarget::ComboItem: dialog.ComboInsertString(listId, row.id, text); break;
    // Every column gets the same width of 100, whatever its text.
    case TextTarget::ListColumn: dialog.ListInsertColumn(listId, row.id, text, 100); break;
    case TextTarget::MessageBox:
    case TextTarget::BrowserTitle: break;
  }
}

void LoadWizardLanguage() {
  std::u16string path = std::u16string(g_szSetupFilesFolder) + u"version.ini";
  // A missing file or key gives language 0, and any value other than 1 to 3 also maps to the
  // english section.
  int language = static_cast<int>(ini::GetPrivateProfileIntW(u"version", u"language", 0, path.c_str()));
  g_strLanguageSection = WizardLanguageSection(language);
  g_strLanguageIni = path;
}

std::vector<std::u16string> InstallLanguageItems() {
  std::vector<std::u16string> items;
  // All fifteen keys, language0 to language14, are tried; a missing one is skipped rather than
  // ending the list.
  for (int n = 0; n <= 14; ++n) {
    std::u16string key = u"language" + core::Utf8ToUtf16(std::to_string(n));
    std::u16string value = LookupText(g_strLanguageIni, u"language", key.c_str(), kNoLanguage, 32);
    if (value == kNoLanguage) continue;
    // The stored value serves as both key and default in the page section, so it shows its
    // translation when one exists and its raw text otherwise.
    items.push_back(PageText(value.c_str(), value.c_str(), 32));
  }
  if (items.empty()) items.push_back(u"English");
  return items;
}

// The item is used as its own key and default, so an item without a key of that name comes back
// unchanged.
std::u16string InstallLanguageName(const std::u16string& item) { return PageText(item.c_str(), item.c_str(), 32); }
