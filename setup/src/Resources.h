// The installer's dialog resources: template ids, control ids and the
// templates themselves.
#pragma once

#include "ui/template.h"

// The wizard pictures built into the program: bitmap 140 of the main dialog
// and bitmap 133 of the wizard pages.
constexpr const char16_t* kMainPicture = u":/setup/140.png";
constexpr const char16_t* kWizardPagePicture = u":/setup/133.png";

constexpr int IDD_LANGUAGE_DIALOG = 142;
constexpr int IDD_EXTRACT_DIALOG = 138;
constexpr int IDD_SETUP_DIALOG = 102;

// language page
constexpr int IDC_LANGUAGE_GROUP = 1056;
constexpr int IDC_COMBO_LANGUAGE = 1026;
constexpr int IDC_NEXT = 1055;
// extraction window and copy page
constexpr int IDC_PROGRESS = 1013;
// main dialog
constexpr int IDC_INSTALL_DVR = 1017;
constexpr int IDC_EXIT = 1016;
constexpr int IDC_INSTALL_CLIENT = 1011;
constexpr int IDC_INSTALL_IE_CONTROL = 1053;
constexpr int IDC_RADIO_DVR = 1001;
constexpr int IDC_RADIO_CLIENT = 1002;

constexpr unsigned IDT_EXTRACT_PROGRESS = 10010;

ui::DialogTemplate LanguageDialogTemplate();
ui::DialogTemplate ExtractDialogTemplate();
ui::DialogTemplate SetupDialogTemplate();
