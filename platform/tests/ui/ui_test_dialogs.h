// Dialogs for the dialog-layer tests: a page template like the installer's
// and a dialog whose handlers a test supplies.
#pragma once

#include <functional>

#include "ui/dialog.h"

namespace uitest {

// A wizard page: a language list, two radio groups, a check box, a report
// list, a progress bar, a hidden button, Back / Next / Cancel.
inline ui::DialogTemplate PageTemplate(int id = 142) {
  using ui::ControlKind;
  // 283 by 168 dialog units. FillPage replaces the caption.
  ui::DialogTemplate t{id, 283, 168, u"Page caption"};
  t.style = ui::DS_CAPTION | ui::DS_SYSMENU | ui::DS_CENTER;
  // Each entry gives id, kind, text, rectangle and flags. CF_GROUP starts a new group, so
  // 1024/1023 and 1020/1021 are separate radio groups.
  t.controls = {
      {1056, ControlKind::GroupBox, u"Please select the language of setup wizard", {7, 7, 269, 40}},
      {1026, ControlKind::ComboBox, u"", {14, 22, 120, 80}},
      {1024, ControlKind::RadioButton, u" PAL", {14, 55, 60, 10}, ui::CF_GROUP},
      {1023, ControlKind::RadioButton, u" NTSC", {80, 55, 60, 10}},
      {1020, ControlKind::RadioButton, u" Install", {14, 70, 60, 10}, ui::CF_GROUP},
      {1021, ControlKind::RadioButton, u" Skip", {80, 70, 60, 10}},
      {1051, ControlKind::CheckBox, u" Run DVR", {150, 55, 80, 10}, ui::CF_GROUP},
      {1038, ControlKind::ListView, u"", {14, 85, 255, 40}, ui::CF_CHECKBOXES},
      {1013, ControlKind::Progress, u"", {14, 128, 255, 10}},
      {1040, ControlKind::Static, u"A text that may wrap over two lines of the page", {150, 22, 120, 20}},
      {1011, ControlKind::PushButton, u"Hidden", {7, 150, 50, 14}, ui::CF_HIDDEN},
      {1008, ControlKind::PushButton, u"< Back", {115, 150, 50, 14}},
      {ui::IDOK, ControlKind::DefPushButton, u"Next >", {170, 150, 50, 14}},
      {ui::IDCANCEL, ControlKind::PushButton, u"Cancel", {226, 150, 50, 14}},
  };
  return t;
}

// A Dialog whose virtual handlers forward to std::function members the test sets. When a member is
// unset, OnCommand falls back to Dialog, OnInitDialog still returns TRUE, and OnTimer and
// OnDestroy do nothing.
class HookDialog : public ui::Dialog {
 public:
  explicit HookDialog(ui::DialogTemplate t) : Dialog(std::move(t)) {}
  std::function<void(HookDialog&)> onInit;
  std::function<bool(HookDialog&, int id, int code)> onCommand;  // true: handled
  std::function<void(HookDialog&, ui::UINT_PTR id)> onTimer;
  std::function<void(HookDialog&)> onDestroy;
  // Counts OnCancel calls, whatever caused them.
  int cancels = 0;

  BOOL OnInitDialog() override {
    if (onInit) onInit(*this);
    return TRUE;
  }
  void OnCommand(int id, int code) override {
    // Dialog::OnCommand runs when no handler is set or the handler returns false, so IDOK and
    // IDCANCEL still end the dialog, as the tests expect.
    if (!onCommand || !onCommand(*this, id, code)) Dialog::OnCommand(id, code);
  }
  void OnCancel() override {
    ++cancels;
    // The count comes first because the base call ends the dialog with IDCANCEL.
    Dialog::OnCancel();
  }
  void OnTimer(ui::UINT_PTR id) override {
    if (onTimer) onTimer(*this, id);
  }
  void OnDestroy() override {
    if (onDestroy) onDestroy(*this);
  }
};

// Fills the page as an installer page would on opening.
inline void FillPage(ui::Dialog& d) {
  d.SetWindowText(u"Install driver");
  for (const char16_t* name : {u"English", u"Portuguese", u"Simplified Chinese", u"Traditional Chinese"}) {
    d.ComboAddString(1026, name);
  }
  // Index 3 is Traditional Chinese in the order added.
  d.ComboSetCurSel(1026, 3);
  d.CheckDlgButton(1024, ui::BST_CHECKED);
  d.CheckDlgButton(1020, ui::BST_CHECKED);
  d.ListInsertColumn(1038, 0, u"Driver", 100);
  d.ListInsertColumn(1038, 1, u"Total space(G)", 100);
  for (int i = 0; i < 2; ++i) {
    d.ListInsertItem(1038, i, i == 0 ? u"C:\\DVRFiles\\" : u"D:\\DVRFiles\\");
    d.ListSetItemText(1038, i, 1, i == 0 ? u"49.12" : u"1.00");
  }
  // Only row 1 starts checked.
  d.ListSetCheck(1038, 1, true);
  d.ProgressSetRange(1013, 0, 200);
  d.ProgressSetColors(1013, ui::RGB(0, 200, 0), ui::RGB(255, 255, 255), ui::GetSysColor(ui::COLOR_WINDOW),
                      ui::RGB(0, 200, 0));
  // Half of the range 0..200.
  d.ProgressSetPos(1013, 100);
  d.SetDlgItemText(1013, u"Extracting file,please wait...");
}

}  // namespace uitest
