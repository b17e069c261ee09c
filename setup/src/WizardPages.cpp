#include "WizardPages.h"

WCHAR g_szRecordDrives[48] = {};
