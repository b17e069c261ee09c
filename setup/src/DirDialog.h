// The folder page: the install folder and the install language; in a DVR
// install also the video standard (PAL or NTSC) and the number of video
// channels, offered as multiples of the capture card's inputs.
//
// Next writes g_szInstallFolder, g_bNtsc and g_szInstallLanguage and, in a
// DVR install, m_nChannelChoice: the 1-based position of the chosen channel
// item (not the number shown). The folder comes from the read-only edit,
// which holds the kind's default folder on drive C: until the folder chooser
// gives another; a chosen folder whose name holds a line break, a double
// quote or another control character, or that would not fit
// SETUP_MAX_PATH characters with the kind's folder word, is refused with a
// message and the previous text kept. Next checks the edit's folder (the
// default one too) the same way: one that is refused keeps the page open.
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "Resources.h"
#include "PageIds.h"
#include "WizardPages.h"
#include "process/process.h"

constexpr int IDC_RADIO_PAL = 1024;
constexpr int IDC_RADIO_NTSC = 1023;
constexpr int IDC_GROUP_VIDEO_FORMAT = 1025;
constexpr int IDC_GROUP_CHANNELS = 1058;
constexpr int IDC_STATIC_CHANNELS = 1060;
constexpr int IDC_COMBO_CHANNELS = 1059;
constexpr int IDC_GROUP_INSTALL_LANGUAGE = 1047;
constexpr int IDC_STATIC_CHOOSE_LANGUAGE = 1048;
constexpr int IDC_GROUP_FOLDER = 1049;
constexpr int IDC_EDIT_FOLDER = 1010;
constexpr int IDC_BROWSE = 1012;

class CDirDialog : public CWizardPage {
 public:
  CDirDialog();

  BOOL OnInitDialog() override;
  void OnCommand(int id, int code) override;

  // Copied from the capture probe by the DVR sequence before each showing.
  int m_nBoardCount = 0;
  int m_nSubDeviceCount = 0;
  int m_nChannelChoice = 1;

 private:
  void InitDirControls();
  void LoadTexts();
  void FillLanguageList();
  void FillChannelList();
  void OnBnClickedBrowse();
  void OnBnClickedNext();
  // False, after the refusal's message, for a folder that cannot be used.
  bool IsUsableFolder(const std::u16string& folder);
};

// The install kind's folder word: "dvr", "tesmar" or "orvik".
const char16_t* InstallFolderWord(int mode);
// The kind's default folder: its folder word on drive C:.
std::u16string DefaultInstallFolder(int mode);
// The install-language item a system language id chooses by default.
int DefaultInstallLanguageIndex(process::LANGID id);
// The channel items for `inputs` video inputs, and the item selected.
std::vector<int> ChannelItems(int inputs, int* selected);
