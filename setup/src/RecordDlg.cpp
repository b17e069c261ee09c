/*
 * Builds the record-drive page from an in-code template and fills its checkbox list anew at each
 * showing. Each fixed drive from C: to Y: becomes a row whose first column is the root plus
 * "/DVRFiles/" and whose next two columns are the total and free sizes from GigabyteText. Next
 * reads the checked rows back in list order and keeps the first character of each row's text as a
 * drive letter. The letters are stored through SetChoice before the page closes with PAGE_NEXT;
 * Back and Cancel are left to OnBackOrCancel.
 */
#include "RecordDlg.h"

#include <cstdio>

#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "Resources.h"
#include "core/text.h"
#include "drives/drives.h"

namespace {

ui::DialogTemplate RecordDialogTemplate() {
  using ui::ControlKind;
  ui::DialogTemplate t{IDD_RECORD_DIALOG, 281, 169, u"Record driver"};
  t.style = ui::DS_CAPTION | ui::DS_SYSMENU;
  t.controls = {
      {ui::IDC_STATIC, ControlKind::Picture, kWizardPagePicture, {0, 0, 90, 140}},
      {1019, ControlKind::GroupBox, u"Please select the record driver", {98, 7, 176, 118}},
      {IDC_LIST_DRIVES, ControlKind::ListView, u"", {106, 20, 160, 86}, ui::CF_CHECKBOXES},
      {1046, ControlKind::Static, u"Note: Must select one driver!", {106, 110, 160, 10}},
      {IDC_BACK2, ControlKind::PushButton, u"< Back", {110, 148, 50, 14}},
      {ui::IDOK, ControlKind::DefPushButton, u"Next >", {160, 148, 50, 14}},
      {ui::IDCANCEL, ControlKind::PushButton, u"Cancel", {224, 148, 50, 14}},
  };
  return t;
}

}  // namespace

std::u16string GigabyteText(ULONGLONG bytes) {
  // Shifting by 20 drops the part below a whole megabyte before the division by 1024. For example,
  // 500107862016 bytes >> 20 gives 476940, and 476940 / 1024 gives 465.76.
  const uint32_t megabytes = static_cast<uint32_t>(bytes >> 20);
  char text[32];
  snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(megabytes) / 1024.0f));
  return core::Utf8ToUtf16(text);
}

CRecordDlg::CRecordDlg() : CWizardPage(RecordDialogTemplate(), PAGE_BACK) {}

BOOL CRecordDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  InitDriveListColumns();
  return TRUE;
}

void CRecordDlg::InitDriveListColumns() {
  LoadTexts();
  ListSetCheckBoxes(IDC_LIST_DRIVES, true);
  FillDriveList();
}

void CRecordDlg::LoadTexts() {
  for (const TextKey& row : kRecordTexts) {
    if (row.target != TextTarget::MessageBox) ApplyText(*this, row, PageText(row), IDC_LIST_DRIVES);
  }
}

void CRecordDlg::FillDriveList() {
  ListDeleteAllItems(IDC_LIST_DRIVES);
  // Only C: through Y: are visited, so A:, B: and Z: never appear, even when fixed.
  for (char16_t letter = u'C'; letter <= u'Y'; ++letter) {
    const std::u16string root{letter, u':'};
    if (drives::GetDriveTypeW(root.c_str()) != drives::DRIVE_FIXED) continue;
    // Each row is appended at the current count, so rows keep drive-letter order. The first
    // character of this text is the letter Next reads back later.
    const int item = ListInsertItem(IDC_LIST_DRIVES, ListGetItemCount(IDC_LIST_DRIVES), root + u"/DVRFiles/");
    drives::ULARGE_INTEGER available{}, total{}, free{};
    // A drive whose sizes cannot be read shows 0.00.
    if (!drives::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) total.QuadPart = free.QuadPart = 0;
    ListSetItemText(IDC_LIST_DRIVES, item, 1, GigabyteText(total.QuadPart));
    ListSetItemText(IDC_LIST_DRIVES, item, 2, GigabyteText(free.QuadPart));
    // C: starts unchecked; every other fixed drive starts checked.
    if (letter != u'C') ListSetCheck(IDC_LIST_DRIVES, item, true);
  }
}

void CRecordDlg::OnCommand(int id, int code) {
  if (code != ui::BN_CLICKED) return;
  if (!OnBackOrCancel(id, IDC_BACK2) && id == ui::IDOK) OnBnClickedNext();
}

void CRecordDlg::OnBnClickedNext() {
  m_nState = PAGE_NEXT;
  // The choice is cleared first, so a refused Next leaves no letters from an earlier click.
  g_szRecordDrives[0] = 0;
  std::u16string letters;
  const int count = ListGetItemCount(IDC_LIST_DRIVES);
  for (int item = 0; item < count; ++item) {
    if (!ListGetCheck(IDC_LIST_DRIVES, item)) continue;
    const std::u16string text = ListGetItemText(IDC_LIST_DRIVES, item, 0).substr(0, 63);
    if (!text.empty()) letters += text[0];
  }
  // An empty selection and a refused SetChoice both fall through to the Driver_error box. The page
  // then stays open with m_nState already set to PAGE_NEXT.
  if (!letters.empty() && SetChoice(g_szRecordDrives, letters)) {
    OnOK();
    return;
  }
  ui::AfxMessageBox(PageText(*kRecordTexts.Find(u"Driver_error")), ui::MB_OK);
}

void CRecordDlg::OnDestroy() {
  ListDeleteAllItems(IDC_LIST_DRIVES);
  ui::Dialog::OnDestroy();
}
