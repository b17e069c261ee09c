/*
 * Asks the TW68XX capture SDK for its board and sub-device counts. ProbeCards loads the library
 * from the installer's folder and looks up each export just before calling it. At the first
 * missing export, failed init or count below one, it shows a box and returns 0. The handle stays
 * in m_hSdk whatever the outcome, so FreeSdk is what uninitialises and unloads it.
 */
#include "TWCapture.h"

#include "FolderFunctions.h"
#include "LanguageTexts.h"

namespace {

typedef int (*SdkCall)();

SdkCall Export(process::HMODULE sdk, const char* name) {
  return reinterpret_cast<SdkCall>(process::GetProcAddress(sdk, name));
}

int Fail(const std::u16string& text) {
  ui::AfxMessageBox(text, ui::MB_OK);
  return 0;
}

int NoCard() { return Fail(PageText(*kProbeTexts.Find(u"NO_CARD_ERROR"))); }

}  // namespace

int CTWCapture::ProbeCards() {
  // Only ever the library beside the installer: a bare name would be
  // searched for along the library path.
  const std::u16string folder = GetModuleFolder();
  const std::u16string path = folder + u"TW68XX.dll";
  if (!folder.empty()) m_hSdk = process::LoadLibraryW(path.c_str());
  if (!m_hSdk) return Fail(u"Load TW68XX.dll failed!");

  SdkCall init = Export(m_hSdk, "TwInitSDK");
  if (!init) return Fail(u"SDK error!");
  // Only a zero from TwInitSDK counts as failure; any other value goes on.
  if (init() == 0) return Fail(u"fTwInitSDK error!");

  SdkCall boards = Export(m_hSdk, "TwGetBoardCount");
  if (!boards) return Fail(u"SDK error!");
  m_nBoardCount = boards();
  if (m_nBoardCount <= 0) return NoCard();

  SdkCall devices = Export(m_hSdk, "TwGetDeviceCount");
  if (!devices) return Fail(u"SDK error!");
  // The device count is only checked, never kept.
  if (devices() < 1) return NoCard();

  SdkCall subDevices = Export(m_hSdk, "TwGetSubDeviceCount");
  if (!subDevices) return Fail(u"SDK error!");
  m_nSubDeviceCount = subDevices();
  if (m_nSubDeviceCount <= 0) return NoCard();
  return 1;
}

void CTWCapture::FreeSdk() {
  if (!m_hSdk) return;
  if (SdkCall uninit = Export(m_hSdk, "TwUninitSDK")) uninit();
  process::FreeLibrary(m_hSdk);
  m_hSdk = nullptr;
}
