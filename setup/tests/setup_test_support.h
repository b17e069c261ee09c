// A temporary root for installer tests: the installer's folder (module
// path), TMPDIR for the private temporary folders and the lock folder all
// lie below it; the scripted dialog backend is installed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "core/file.h"
#include "core/text.h"
#include "process/process.h"
#include "ui/scripted.h"

namespace setuptest {

inline std::u16string U(const std::string& s) { return core::Utf8ToUtf16(s); }
inline std::string N(const std::u16string& s) { return core::Utf16ToUtf8(s); }

class SetupRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/setup-test-XXXXXX";
    root_ = mkdtemp(pattern);
    installer_ = root_ + "/installer/";
    tmp_ = root_ + "/tmp";
    ASSERT_TRUE(core::CreateDirectories(installer_ + "data"));
    ASSERT_TRUE(core::CreateDirectory(tmp_));
    setenv("TMPDIR", tmp_.c_str(), 1);
    process::SetModulePath(installer_ + "setup");
    process::SetLockFolder(root_);
    g_nWizardLanguage = 0;
    g_strLanguageIni.clear();
    g_strLanguageSection.clear();
    g_bExtractStop.store(false);
  }
  void TearDown() override {
    ui::SetBackend(nullptr);
    backend_.reset();
    process::SetModulePath("");
    process::SetLockFolder("");
    DeleteFolderTree(U(root_));
  }
  ui::ScriptedBackend& Script(std::vector<ui::Action> actions) {
    ui::SetBackend(nullptr);
    backend_ = std::make_unique<ui::ScriptedBackend>(std::move(actions));
    ui::SetBackend(backend_.get());
    return *backend_;
  }
  void Write(const std::string& path, const std::string& text) {
    size_t slash = path.rfind('/');
    core::CreateDirectories(path.substr(0, slash));
    ASSERT_TRUE(core::WriteWholeFile(path, text));
  }
  std::string Read(const std::string& path) {
    std::string text;
    core::ReadWholeFile(path, &text);
    return text;
  }
  // The message-box texts recorded so far.
  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> boxes;
    for (const ui::Record& r : backend_->Log()) {
      if (r.kind == ui::Record::Kind::MessageBox) boxes.push_back(r.text);
    }
    return boxes;
  }
  // Entries left in the temporary folder root.
  int TempEntries() const;

  std::string root_, installer_, tmp_;
  std::unique_ptr<ui::ScriptedBackend> backend_;
};

}  // namespace setuptest
