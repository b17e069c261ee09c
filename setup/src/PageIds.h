// The template ids and "< Back" ids that the wizard pages and their
// sequence share.
#pragma once

#include "WizardPages.h"

constexpr int IDD_DIR_DIALOG = 129;
constexpr int IDD_DRIVER_DIALOG = 134;
constexpr int IDD_RECORD_DIALOG = 137;
constexpr int IDC_BACK = 1008;        // "< Back" of the driver and folder pages
constexpr int IDC_PAGE_BACK = 1014;   // "< Back" of the other pages
