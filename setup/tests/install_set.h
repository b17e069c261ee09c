// A temporary root for installer runs: HOME, the XDG folders, an unpacked
// software set, the installer's folder and two fixed drives C: and D: below
// it; the install choices pointing there; a fake device list with no card
// and the system language C. The install folder is the folder page's
// default: the install kind's folder word on drive C:. Everything is removed
// and restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CopyFiles.h"
#include "DirDialog.h"
#include "DriverDialog.h"
#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "RarExtraction.h"
#include "SetupDlg.h"
#include "WizardPages.h"
#include "core/file.h"
#include "core/text.h"
#include "devices/devices.h"
#include "drives/drives.h"
#include "process/process.h"
#include "ui/scripted.h"

class InstallSet {
 public:
  InstallSet() {
    char name[] = "/tmp/qz-install-XXXXXX";
    root_ = ::mkdtemp(name);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string path = root_ + "/" + v;
      CreateFolderTree(core::Utf8ToUtf16(path));
      ::setenv(v, path.c_str(), 1);
    }
    set_ = root_ + "/temp/Setup/";
    installer_ = root_ + "/installer/";
    CreateFolderTree(core::Utf8ToUtf16(installer_));
    process::SetModulePath(installer_ + "setup");
    const ULONGLONG GiB = 1ull << 30;
    for (char letter : {'C', 'D'}) CreateFolderTree(core::Utf8ToUtf16(root_ + "/" + letter));
    drives::SetDriveTable({{'C', root_ + "/C", drives::DRIVE_FIXED, true, 64 * GiB, 16 * GiB, 16 * GiB},
                           {'D', root_ + "/D", drives::DRIVE_FIXED, true, 512 * GiB, 256 * GiB, 256 * GiB}});
    devices::SetBackend(&devices_);
    if (const char* lcAll = ::getenv("LC_ALL")) lcAll_ = lcAll, hadLcAll_ = true;
    ::setenv("LC_ALL", "C", 1);
    for (const char* v : {"TW68XX_INIT", "TW68XX_BOARDS", "TW68XX_DEVICES", "TW68XX_SUBDEVICES"}) ::unsetenv(v);
    ::setenv("TW68XX_LOG", (root_ + "/sdk.log").c_str(), 1);
    g_nInstallMode = INSTALL_DVR;
    SetChoice(g_szSetupFilesFolder, core::Utf8ToUtf16(set_));
    SetChoice(g_szInstallFolder, core::Utf8ToUtf16(Install()));
    SetChoice(g_szInstallLanguage, u"English");
    g_strLanguageIni = core::Utf8ToUtf16(set_ + "version.ini");
    g_strLanguageSection = u"english";
    g_szRecordDrives[0] = 0;
    g_bNtsc = 0;
    g_copyTally.Reset();
  }
  ~InstallSet() {
    devices::SetBackend(nullptr);
    drives::SetDriveTable({});
    process::SetModulePath("");
    if (hadLcAll_)
      ::setenv("LC_ALL", lcAll_.c_str(), 1);
    else
      ::unsetenv("LC_ALL");
    ::unsetenv("TW68XX_LOG");
    g_strLanguageIni.clear();
    g_strLanguageSection.clear();
    DeleteFolderTree(core::Utf8ToUtf16(root_));
  }

  // A file below the set folder, with its folders.
  void Put(const std::string& relative, const std::string& contents) {
    const std::string path = set_ + relative;
    CreateFolderTree(core::Utf8ToUtf16(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(core::WriteWholeFile(path, contents)) << path;
  }
  // A small set: a DVR list of two lines, its extras in English and
  // Portuguese, client and browser-control lists of one line each, the
  // install languages English and Portuguese, the capture-card driver.
  void PutSmallSet() {
    Put("version.ini", "[language]\r\nlanguage0=English\r\nlanguage1=Portuguese\r\n");
    PutDriverPackage();
    Put("dvr/dvr files.ini", "bmp\\logo.bmp\r\nDVR.exe\r\n");
    Put("dvr/bmp/logo.bmp", "BM-logo");
    Put("dvr/DVR.exe", "dvr program");
    for (const char* language : {"English", "Portuguese"}) {
      for (const char* extra : {"orvik.ocx", "orvik.exe", "default.htm"})
        Put(std::string("orvik/") + language + "/" + extra, std::string(language) + " " + extra);
      Put(std::string("center/") + language + "/Center.exe", std::string(language) + " Center.exe");
    }
    Put("center/center files.ini", "client.dat\n");
    Put("tesmar/client.dat", "client");
    Put("orvik/IE files.ini", "control.dat\n");
    Put("orvik/control.dat", "control");
  }

  // The capture-card driver package of the set.
  void PutDriverPackage() {
    Put("driver/TW68XX.inf",
        "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=MEDIA\r\n"
        "ClassGuid={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n");
  }
  // A capture card on the machine: hardware id 4 of the family present and
  // the stand-in SDK beside the installer, reporting one board and
  // `subDevices` inputs. The driver page then installs quietly and the probe
  // finds the card.
  void PlugCaptureCard(int subDevices = 4) {
    devices_.present = {devices::Device{"PCI\\VEN_1797&DEV_6810\\0", {kCaptureHardwareIds[3]}}};
    PutSdk(TW_SDK_STANDIN);
    ::setenv("TW68XX_SUBDEVICES", std::to_string(subDevices).c_str(), 1);
  }
  // A stand-in SDK module beside the installer, as TW68XX.dll.
  void PutSdk(const std::string& module) {
    std::string contents;
    ASSERT_TRUE(core::ReadWholeFile(module, &contents)) << module;
    ASSERT_TRUE(core::WriteWholeFile(installer_ + "TW68XX.dll", contents));
  }
  // The stand-in SDK's calls so far, in order, and how often `name` was called.
  std::vector<std::string> SdkLog() const {
    std::string log;
    core::ReadWholeFile(root_ + "/sdk.log", &log);
    std::istringstream lines(log);
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }
  int SdkCalls(const std::string& name) const {
    const std::vector<std::string> calls = SdkLog();
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
  }
  devices::FakeDevices& Devices() { return devices_; }

  // Packs the set put so far into a RAR archive with the rar program and
  // unpacks it again in its place with the installer's extraction, so the
  // run works on a really unpacked set.
  void PackAndUnpack() {
    const std::string stage = root_ + "/stage", archive = root_ + "/Setup.rar";
    CreateFolderTree(core::Utf8ToUtf16(stage));
    ASSERT_EQ(::rename((root_ + "/temp/Setup").c_str(), (stage + "/Setup").c_str()), 0);
    const std::string command = "cd '" + stage + "' && rar a -r -idq '" + archive + "' Setup >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(ExtractRarArchive(core::Utf8ToUtf16(archive).c_str(), core::Utf8ToUtf16(Temp()).c_str()), 1);
  }

  // The install folder of the current install kind.
  std::string Install() const { return root_ + "/C/" + core::Utf16ToUtf8(InstallFolderWord(g_nInstallMode)); }
  std::string Root() const { return root_; }
  std::string Installer() const { return installer_; }
  std::string Set() const { return set_; }
  std::string Temp() const { return root_ + "/temp/"; }
  std::string Read(const std::string& relative) const {
    std::string contents;
    core::ReadWholeFile(Install() + "/" + relative, &contents);
    return contents;
  }
  bool Installed(const std::string& relative) const {
    return FileExists(core::Utf8ToUtf16(Install() + "/" + relative));
  }

 private:
  std::string root_;
  std::string set_;
  std::string installer_;
  devices::FakeDevices devices_;
  std::string lcAll_;
  bool hadLcAll_ = false;
};

// Everything below `folder`: relative path -> contents for files, "<dir>"
// for folders, "-> target" for symbolic links. Empty when it does not exist.
inline void ListTree(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>* out) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name, relative = prefix + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      (*out)[relative] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      (*out)[relative + "/"] = "<dir>";
      ListTree(path, relative + "/", out);
    } else {
      core::ReadWholeFile(path, &(*out)[relative]);
    }
  }
  ::closedir(dir);
}
inline std::map<std::string, std::string> TreeListing(const std::string& folder) {
  std::map<std::string, std::string> out;
  ListTree(folder, "", &out);
  return out;
}

// The registry store below `root` as lines "<key>|<value name>|<type>|<text>"
// ("@" names the default value; string data shown as text without its
// terminator), one per value, in key order.
inline std::vector<std::string> RegistryListing(const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& [path, contents] : TreeListing(root)) {
    const size_t slash = path.rfind('/');
    if (path.substr(slash + 1) != "%values") continue;
    const std::string key = path.substr(0, slash);
    size_t pos = 0;
    while (pos < contents.size()) {
      size_t end = contents.find('\n', pos);
      if (end == std::string::npos) end = contents.size();
      const std::string line = contents.substr(pos, end - pos);
      pos = end + 1;
      const size_t a = line.find(' '), b = line.find(' ', a + 1);
      std::u16string text;
      const std::string hex = line.substr(b + 1);
      for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        text.push_back(static_cast<char16_t>(std::stoi(hex.substr(i, 2), nullptr, 16) |
                                             (std::stoi(hex.substr(i + 2, 2), nullptr, 16) << 8)));
      if (!text.empty() && text.back() == 0) text.pop_back();
      lines.push_back(key + "|" + line.substr(a + 1, b - a - 1) + "|" + line.substr(0, a) + "|" +
                      core::Utf16ToUtf8(text));
    }
  }
  return lines;
}

// The main dialog without the unpacking of its first showing.
class UnpackedSetupDlg : public CSetupDlg {
 public:
  BOOL OnInitDialog() override { return TRUE; }
};

// Installs a scripted backend for the test's life.
class ScriptedRun {
 public:
  explicit ScriptedRun(std::vector<ui::Action> script) : backend_(std::move(script)) { ui::SetBackend(&backend_); }
  ~ScriptedRun() { ui::SetBackend(nullptr); }
  ui::ScriptedBackend& Backend() { return backend_; }
  // The template ids of the dialogs opened, in order.
  std::vector<int> Opened() const {
    std::vector<int> ids;
    for (const ui::Record& r : backend_.Log())
      if (r.kind == ui::Record::Kind::DialogOpened) ids.push_back(r.dialog);
    return ids;
  }
  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> texts;
    for (const ui::Record& r : backend_.Log())
      if (r.kind == ui::Record::Kind::MessageBox) texts.push_back(r.text);
    return texts;
  }

 private:
  ui::ScriptedBackend backend_;
};
