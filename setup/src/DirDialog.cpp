/*
 * The folder page. Its template holds every control, and the DVR-only ones are shown only in a DVR
 * install. On init it fills the language list, picks PAL or NTSC from the system language and
 * fills the channel list from m_nSubDeviceCount. Next checks the edit's folder with IsUsableFolder
 * and then writes the choices into the shared globals and m_nChannelChoice. The free helpers give
 * the defaults: folder word, default folder, language index and channel items.
 */
#include "DirDialog.h"

#include "CopyFiles.h"
#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "Resources.h"
#include "core/text.h"
#include "drives/drives.h"

namespace {

constexpr int kMaxChannels = 32;
// Only this system language selects NTSC by default; any other selects PAL.
constexpr process::LANGID kTraditionalChinese = 1028;

ui::DialogTemplate DirDialogTemplate() {
  using ui::ControlKind;
  ui::DialogTemplate t{IDD_DIR_DIALOG, 283, 168};
  t.style = ui::DS_CAPTION | ui::DS_SYSMENU | ui::DS_CENTER;
  t.controls = {
      {IDC_RADIO_PAL, ControlKind::RadioButton, u" PAL", {108, 20, 60, 10}, ui::CF_GROUP},
      {IDC_RADIO_NTSC, ControlKind::RadioButton, u" NTSC", {180, 20, 60, 10}},
      {IDC_GROUP_VIDEO_FORMAT, ControlKind::GroupBox, u"Please select video format", {98, 7, 178, 28}},
      {IDC_GROUP_CHANNELS, ControlKind::GroupBox, u"Please select number of channels", {98, 38, 178, 28}},
      {IDC_STATIC_CHANNELS, ControlKind::Static, u"Video channels:", {108, 51, 70, 8}},
      {IDC_COMBO_CHANNELS, ControlKind::ComboBox, u"", {180, 49, 60, 80}, ui::CF_GROUP},
      {IDC_GROUP_INSTALL_LANGUAGE, ControlKind::GroupBox, u"Install language ", {98, 69, 178, 28}},
      {IDC_STATIC_CHOOSE_LANGUAGE, ControlKind::Static, u"Choose language:", {108, 82, 70, 8}},
      {IDC_COMBO_LANGUAGE, ControlKind::ComboBox, u"", {180, 80, 90, 80}},
      {IDC_GROUP_FOLDER, ControlKind::GroupBox, u"Destination folder", {98, 100, 178, 40}},
      {IDC_EDIT_FOLDER, ControlKind::Edit, u"", {106, 116, 116, 14}, ui::CF_READONLY},
      {IDC_BROWSE, ControlKind::PushButton, u"Browse", {226, 116, 44, 14}},
      {IDC_BACK, ControlKind::PushButton, u"< Back", {110, 148, 50, 14}},
      {ui::IDOK, ControlKind::DefPushButton, u"Next >", {160, 148, 50, 14}},
      {ui::IDCANCEL, ControlKind::PushButton, u"Cancel", {224, 148, 50, 14}},
      {ui::IDC_STATIC, ControlKind::Picture, kWizardPagePicture, {0, 0, 90, 140}},
  };
  return t;
}

// These controls are shown only when g_nInstallMode is INSTALL_DVR.
constexpr int kDvrOnlyControls[] = {IDC_GROUP_VIDEO_FORMAT, IDC_RADIO_PAL,       IDC_RADIO_NTSC,
                                    IDC_GROUP_CHANNELS,     IDC_STATIC_CHANNELS, IDC_COMBO_CHANNELS};

std::u16string Decimal(int value) { return core::Utf8ToUtf16(std::to_string(value)); }

}  // namespace

const char16_t* InstallFolderWord(int mode) {
  switch (mode) {
    case INSTALL_CLIENT: return u"tesmar";
    case INSTALL_IE_CONTROL: return u"orvik";
    default: return u"dvr";
  }
}

std::u16string DefaultInstallFolder(int mode) {
  // A trailing slash is added when the drive path lacks one: "/mnt/c" becomes "/mnt/c/dvr" for a
  // DVR install.
  std::u16string folder = core::Utf8ToUtf16(drives::DrivePath('C'));
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder + InstallFolderWord(mode);
}

// The index is a position in the language combo. FillLanguageList falls back to item 0 when it
// lies past the list's end.
int DefaultInstallLanguageIndex(process::LANGID id) {
  switch (id) {
    case 1028:
    case 3076: return 3;
    case 1046:
    case 2070: return 1;
    case 2052:
    case 4100: return 2;
    default: return 0;
  }
}

// More than 3 inputs give the capped count plus its capped double, with the last item selected: 4
// gives {4, 8} with item 1, 20 gives {20, 32}, and 32 or more gives {32} with item 0. Three or
// fewer give four multiples with the fourth selected: 2 gives {2, 4, 6, 8}, and 0 gives four
// zeros.
std::vector<int> ChannelItems(int inputs, int* selected) {
  // A count below zero is an SDK failure: no inputs.
  const int n = inputs < 0 ? 0 : inputs;
  if (n > 3) {
    std::vector<int> items{std::min(n, kMaxChannels)};
    // The doubled item is left out once the count already reaches the cap, since it would repeat
    // the first item.
    if (n < kMaxChannels) items.push_back(std::min(2 * n, kMaxChannels));
    *selected = static_cast<int>(items.size()) - 1;
    return items;
  }
  *selected = 3;
  return {n, 2 * n, 3 * n, 4 * n};
}

CDirDialog::CDirDialog() : CWizardPage(DirDialogTemplate(), PAGE_BACK) {}

BOOL CDirDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  InitDirControls();
  return TRUE;
}

void CDirDialog::InitDirControls() {
  const bool dvr = g_nInstallMode == INSTALL_DVR;
  LoadTexts();
  SetDlgItemText(IDC_EDIT_FOLDER, DefaultInstallFolder(g_nInstallMode));
  for (int id : kDvrOnlyControls) ShowItem(id, dvr);
  FillLanguageList();
  if (!dvr) return;
  // Radio buttons are set only in a DVR install; otherwise neither is checked.
  const bool ntsc = process::GetSystemDefaultLangID() == kTraditionalChinese;
  CheckDlgButton(ntsc ? IDC_RADIO_NTSC : IDC_RADIO_PAL, ui::BST_CHECKED);
  FillChannelList();
}

void CDirDialog::LoadTexts() {
  const unsigned kind = 1u << g_nInstallMode;
  for (const TextKey& row : kFolderTexts) {
    if (row.kinds & kind) ApplyText(*this, row, PageText(row));
  }
}

void CDirDialog::FillLanguageList() {
  ComboResetContent(IDC_COMBO_LANGUAGE);
  for (const std::u16string& item : InstallLanguageItems()) ComboAddString(IDC_COMBO_LANGUAGE, item);
  const int index = DefaultInstallLanguageIndex(process::GetSystemDefaultLangID());
  // Guards a default index that the item list is too short to hold.
  ComboSetCurSel(IDC_COMBO_LANGUAGE, index < ComboGetCount(IDC_COMBO_LANGUAGE) ? index : 0);
}

void CDirDialog::FillChannelList() {
  ComboResetContent(IDC_COMBO_CHANNELS);
  int selected = 0;
  for (int channels : ChannelItems(m_nSubDeviceCount, &selected)) ComboAddString(IDC_COMBO_CHANNELS, Decimal(channels));
  ComboSetCurSel(IDC_COMBO_CHANNELS, selected);
}

void CDirDialog::OnCommand(int id, int code) {
  // Only button clicks are handled, so combo and edit notifications end here.
  if (code != ui::BN_CLICKED) return;  // selection changes have no effect of their own
  // OnBackOrCancel handles the Back and Cancel buttons itself and returns true for them.
  if (OnBackOrCancel(id, IDC_BACK)) return;
  if (id == IDC_BROWSE) OnBnClickedBrowse();
  if (id == ui::IDOK) OnBnClickedNext();
}

void CDirDialog::OnBnClickedBrowse() {
  const std::u16string title = PageText(*kFolderTexts.Find(u"Choose_folder"));
  std::u16string folder;
  if (!ui::BrowseForFolder(this, title, ui::BIF_NONEWFOLDERBUTTON, &folder)) return;
  // A path that is not absolute or too long to be a folder counts as cancelled.
  if (folder.empty() || folder[0] != u'/' || folder.size() >= SETUP_MAX_PATH) return;
  if (folder.back() != u'/') folder += u'/';
  folder += InstallFolderWord(g_nInstallMode);
  // A refused folder leaves the edit's previous text in place.
  if (IsUsableFolder(folder)) SetDlgItemText(IDC_EDIT_FOLDER, folder);
}

bool CDirDialog::IsUsableFolder(const std::u16string& folder) {
  if (IsWritableFolderName(folder) && folder.size() < SETUP_MAX_PATH) return true;
  ui::MessageBox(this,
                 u"This folder cannot be used: its name must not hold a line break, a double quote or a control "
                 u"character, and must be shorter than 260 characters.",
                 nullptr, ui::MB_OK | ui::MB_ICONWARNING);
  return false;
}

void CDirDialog::OnBnClickedNext() {
  // The default folder (below the home folder) is checked as a chosen one
  // is; the page stays for another choice.
  const std::u16string folder = GetDlgItemText(IDC_EDIT_FOLDER);
  if (!IsUsableFolder(folder)) return;
  m_nState = PAGE_NEXT;
  SetChoice(g_szInstallFolder, folder);
  // Only a checked PAL button gives 0. NTSC checked, or neither checked, gives 1.
  g_bNtsc = IsDlgButtonChecked(IDC_RADIO_PAL) == ui::BST_CHECKED ? 0 : 1;
  int language = ComboGetCurSel(IDC_COMBO_LANGUAGE);
  if (language == ui::CB_ERR) language = 0;
  // With no selection (CB_ERR), the language of item 0 is used.
  SetChoice(g_szInstallLanguage, InstallLanguageName(ComboGetLBText(IDC_COMBO_LANGUAGE, language)));
  if (g_nInstallMode == INSTALL_DVR) {
    const int channel = ComboGetCurSel(IDC_COMBO_CHANNELS);
    // Stores the 1-based position: selecting the second item stores 2, and no selection stores 1.
    m_nChannelChoice = channel == ui::CB_ERR ? 1 : channel + 1;
  }
  OnOK();
}
