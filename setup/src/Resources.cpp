/*
 * Builds three dialog templates in code. Each has a size in dialog units, a style, and a control
 * list of id, kind, text, rectangle and optional flags. The language and extraction templates
 * carry no caption text.
 */
#include "Resources.h"

using namespace ui;

DialogTemplate LanguageDialogTemplate() {
  DialogTemplate t{IDD_LANGUAGE_DIALOG, 177, 111};
  t.style = DS_CAPTION | DS_SYSMENU | DS_CENTER;
  t.controls = {
      {IDC_LANGUAGE_GROUP, ControlKind::GroupBox, u"", {7, 7, 163, 70}},
      {IDC_COMBO_LANGUAGE, ControlKind::ComboBox, u"", {22, 34, 133, 60}},
      {IDC_NEXT, ControlKind::DefPushButton, u"Next >", {120, 88, 50, 14}},
  };
  return t;
}

DialogTemplate ExtractDialogTemplate() {
  DialogTemplate t{IDD_EXTRACT_DIALOG, 191, 27};
  t.style = DS_POPUP | DS_MODALFRAME | DS_CENTER;
  t.controls = {
      {IDC_PROGRESS, ControlKind::Progress, u"", {7, 7, 177, 13}},
  };
  return t;
}

DialogTemplate SetupDialogTemplate() {
  DialogTemplate t{IDD_SETUP_DIALOG, 282, 176, u"Setup"};
  t.style = DS_CAPTION | DS_SYSMENU | DS_MINIMIZEBOX | DS_CENTER;
  // Only the DVR and Exit buttons and the picture start visible; the other buttons, the radio
  // buttons and their group box carry CF_HIDDEN. CF_GROUP on the DVR radio button starts the group
  // that the two radio buttons form.
  t.controls = {
      {IDC_INSTALL_DVR, ControlKind::DefPushButton, u"Install DVR", {160, 40, 110, 18}},
      {IDC_EXIT, ControlKind::PushButton, u"Exit", {160, 150, 110, 18}},
      {IDC_INSTALL_CLIENT, ControlKind::PushButton, u"Install Client", {160, 66, 110, 18}, CF_HIDDEN},
      {IDC_INSTALL_IE_CONTROL, ControlKind::PushButton, u"Install IE control", {160, 92, 110, 18}, CF_HIDDEN},
      {1, ControlKind::DefPushButton, u"Next >", {160, 118, 50, 14}, CF_HIDDEN},
      {2, ControlKind::PushButton, u"Cancel", {220, 118, 50, 14}, CF_HIDDEN},
      {IDC_RADIO_DVR, ControlKind::RadioButton, u" dvr", {20, 60, 100, 10}, CF_HIDDEN | CF_GROUP},
      {IDC_RADIO_CLIENT, ControlKind::RadioButton, u" Tesmar client", {20, 80, 100, 10}, CF_HIDDEN},
      {IDC_STATIC, ControlKind::GroupBox, u"choose one ", {10, 40, 130, 60}, CF_HIDDEN},
      {IDC_STATIC, ControlKind::Picture, kMainPicture, {0, 0, 150, 176}},
  };
  return t;
}
