// The installer's texts: the two language files, the lookup rule and the
// catalogue of every text key with its English default.
//
// Before the archive is unpacked the texts come from the file "version" in
// the installer's folder, section = the English name of the wizard language;
// afterwards from "version.ini" of the unpacked set (g_strLanguageIni),
// section g_strLanguageSection. A missing file, section or key gives the
// English default; a longer text is cut to length-1 characters.
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "core/compat.h"
#include "process/process.h"
#include "ui/dialog.h"

extern std::u16string g_strLanguageSection;  // text section of "version.ini"
extern std::u16string g_strLanguageIni;      // full path of "version.ini"

// Where a looked-up text goes.
enum class TextTarget {
  Title,          // the window title
  Control,        // SetDlgItemText on `id`
  ComboItem,      // item `id` of the page's list
  ListColumn,     // column `id` of the page's report list
  MessageBox,     // the text of a message box
  VersionedButton,  // button `id`, shown as "%s %s" with a version text
  BrowserTitle,   // title of the folder browser
  BarText,        // the text on a progress bar
};

// Install kinds a row is read for (bit 1 << InstallMode); kAllKinds for every kind.
constexpr unsigned kAllKinds = 7;

struct TextKey {
  const char16_t* key;
  const char16_t* english;
  TextTarget target;
  int id;          // control id, item or column index; 0 otherwise
  int length;      // buffer length in characters
  unsigned kinds;  // install kinds the row is read in
};

struct TextTable {
  const TextKey* rows;
  size_t count;
  const TextKey* begin() const { return rows; }
  const TextKey* end() const { return rows + count; }
  // The row of `key` (the first one), or null.
  const TextKey* Find(const char16_t* key) const;
};

// A. wizard-language page, B. extraction window (file "version"); C. main
// dialog, D. driver page, E. capture-card probe, F. folder page, G.
// record-drive page, H. copy page, I. finish page ("version.ini").
extern const TextTable kLanguagePageTexts;
extern const TextTable kExtractTexts;
extern const TextTable kMainTexts;
extern const TextTable kDriverTexts;
extern const TextTable kProbeTexts;
extern const TextTable kFolderTexts;
extern const TextTable kRecordTexts;
extern const TextTable kCopyTexts;
extern const TextTable kFinishTexts;

// The wizard languages: "English", "Portuguese", "Simplified Chinese",
// "Traditional Chinese" (index 0-3; any other index counts as English).
std::u16string WizardLanguageName(int index);
// The section of "version.ini" for a wizard-language index ("english" for
// any value but 1-3).
std::u16string WizardLanguageSection(int index);
// The wizard language a system language id chooses.
int WizardLanguageFromLangId(process::LANGID id);

// The lookup: `length` characters at most (terminator included).
std::u16string LookupText(const std::u16string& file, const std::u16string& section, const char16_t* key,
                          const char16_t* english, int length);
// Before unpacking: "version" in the installer's folder, the English name
// of g_nWizardLanguage as section.
std::u16string WizardText(const TextKey& row);
// After unpacking: g_strLanguageIni, g_strLanguageSection.
std::u16string PageText(const TextKey& row);
std::u16string PageText(const char16_t* key, const char16_t* english, int length);
// Puts a looked-up text where its row says (Title, Control, ComboItem by
// position, ListColumn). Other targets are for the caller.
void ApplyText(ui::Dialog& dialog, const TextKey& row, const std::u16string& text, int listId = 0);

// Reads [version] `language` of "version.ini" in g_szSetupFilesFolder and sets
// g_strLanguageSection and g_strLanguageIni.
void LoadWizardLanguage();

// The install-language list: the display texts of [language] language0 to
// language14 that are present; just "English" when none is.
std::vector<std::u16string> InstallLanguageItems();
// The install-language name of a list item (its text looked up once more).
std::u16string InstallLanguageName(const std::u16string& item);
