/*
 * Tests the emulated shell: special folders resolved from HOME, XDG variables and user-dirs.dirs;
 * shell links saved as .desktop entries; ShellExecute deciding what gets started and how its
 * arguments are split; and short paths. A global launcher and global link faults can be swapped
 * in, and TearDown puts both back, so each test runs against the default behaviour unless it
 * installs its own.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/file.h"
#include "core/text.h"
#include "process/process.h"

namespace {

using namespace shell;

// Sets an environment variable for a scope.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope. The destructor restores the earlier value, or
  // removes the variable if it had none.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  bool had_;
  std::string old_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = process::CreatePrivateTempFolder("qzshell-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // The launcher and link faults are process-wide, so they are reset before the next test runs.
    SetLauncher(nullptr);
    SetLinkFaults(LinkFaults());
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The file is written first and its mode set afterwards, so the executable bit decides how
  // ShellExecute and links treat it.
  std::string MakeFile(const std::string& name, const std::string& text, mode_t mode) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(core::WriteWholeFile(path, text));
    chmod(path.c_str(), mode);
    return path;
  }
  std::u16string W(const std::string& s) { return core::Utf8ToUtf16(s); }
  std::string dir_;
};

TEST_F(ShellTest, SpecialFoldersFollowTheUserDirectories) {
  // With no user-dirs.dirs and XDG_DATA_HOME unset, the desktop is HOME/Desktop and programs go to
  // HOME/.local/share/applications.
  ScopedEnv home("HOME", dir_.c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (dir_ + "/config").c_str());
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(SpecialFolder(CSIDL_DESKTOPDIRECTORY), dir_ + "/Desktop");
  EXPECT_EQ(SpecialFolder(CSIDL_PROGRAMS), dir_ + "/.local/share/applications");

  ASSERT_TRUE(core::CreateDirectories(dir_ + "/config"));
  // "$HOME" in user-dirs.dirs is expanded, so the desktop becomes dir_/Bureau.
  MakeFile("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", 0644);
  // It is declared after data, so it is destroyed first and returns the variable to the unset
  // state that data made; data then restores the original.
  ScopedEnv xdgData("XDG_DATA_HOME", (dir_ + "/data").c_str());
  LPITEMIDLIST list = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &list), S_OK);
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDListW(list, path));
  EXPECT_EQ(std::u16string(path), W(dir_ + "/Bureau"));
  ILFree(list);
  EXPECT_EQ(SpecialFolder(CSIDL_PROGRAMS), dir_ + "/data/applications");
  // A folder id with no mapping gives E_INVALIDARG.
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x99, &list), E_INVALIDARG);

  // An explicit setting takes precedence over the environment, and an empty string removes it
  // again.
  SetSpecialFolder(CSIDL_PROGRAMS, "/elsewhere");
  EXPECT_EQ(SpecialFolder(CSIDL_PROGRAMS), "/elsewhere");
  SetSpecialFolder(CSIDL_PROGRAMS, "");
}

TEST_F(ShellTest, LinksAreSavedAsDesktopEntries) {
  // Executable targets give Exec with the quoted path. Other files are opened through xdg-open.
  // Inside the quotes, '"', '`', '$' and '\' are escaped with a backslash, every backslash is then
  // doubled once more, and '%' is doubled.
  std::string program = MakeFile("dvr.exe", "#!/bin/sh\n", 0755);
  std::string help = MakeFile("help-ch.chm", "", 0644);
  struct Case {
    std::string target, link, file, expected;
  } cases[] = {
      {program, "dvr.lnk", "dvr.desktop",
       "[Desktop Entry]\nType=Application\nName=dvr\nExec=\"" + program + "\"\nPath=" + dir_ + "\nComment=" + dir_ +
           "\n"},
      {help, "help.lnk", "help.desktop",
       "[Desktop Entry]\nType=Application\nName=help\nExec=xdg-open \"" + help + "\"\nPath=" + dir_ +
           "\nComment=" + dir_ + "\n"},
      {dir_ + "/a \"b\" $HOME `x` 100% \\", "odd.lnk", "odd.desktop",
       "[Desktop Entry]\nType=Application\nName=odd\nExec=xdg-open \"" + dir_ +
           "/a \\\\\"b\\\\\" \\\\$HOME \\\\`x\\\\` 100%% \\\\\\\\\"\nPath=" + dir_ + "\nComment=" + dir_ + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(link->SetPath(W(c.target).c_str()), S_OK);
    EXPECT_EQ(link->SetDescription(W(dir_).c_str()), S_OK);
    EXPECT_EQ(link->SetWorkingDirectory(W(dir_).c_str()), S_OK);
    // Saving "x.lnk" writes "x.desktop" beside it; Name comes from the link's stem, Comment from
    // the description and Path from the working directory.
    EXPECT_EQ(file->Save(W(dir_ + "/" + c.link).c_str(), TRUE), S_OK);
    EXPECT_EQ(file->Save(W(dir_ + "/" + c.link).c_str(), TRUE), S_OK) << "saving again overwrites";
    // A folder that does not exist gives the path-not-found error wrapped as an HRESULT.
    EXPECT_EQ(file->Save(W(dir_ + "/missing/" + c.link).c_str(), TRUE), HRESULT_FROM_WIN32(process::ERROR_PATH_NOT_FOUND));
    file->Release();
    link->Release();
    std::string text;
    ASSERT_TRUE(core::ReadWholeFile(dir_ + "/" + c.file, &text));
    EXPECT_EQ(text, c.expected);
    // No file is left under the .lnk name itself.
    EXPECT_FALSE(core::PathExists(dir_ + "/" + c.link));
  }
}

TEST_F(ShellTest, LinkFaultsReachEveryStep) {
  void* object = nullptr;
  // An unknown class id gives REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
            REGDB_E_CLASSNOTREG);
  LinkFaults faults;
  // A creation fault fails CoCreateInstance and leaves the out pointer null.
  faults.create = CO_E_NOTINITIALIZED;
  SetLinkFaults(faults);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  // A default LinkFaults injects nothing, so only the fields set here fail; SetWorkingDirectory
  // has no fault and still returns S_OK.
  faults = LinkFaults();
  faults.queryPersistFile = E_NOINTERFACE;
  faults.setPath = E_FAIL;
  faults.setDescription = E_FAIL;
  SetLinkFaults(faults);
  IShellLinkW* link = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&link)),
            S_OK);
  EXPECT_EQ(link->QueryInterface(IID_IPersistFile, &object), E_NOINTERFACE);
  EXPECT_EQ(link->SetPath(u"/bin/true"), E_FAIL);
  EXPECT_EQ(link->SetDescription(u"x"), E_FAIL);
  EXPECT_EQ(link->SetWorkingDirectory(u"/"), S_OK);
  link->Release();
}

TEST_F(ShellTest, ExecuteDecidesWhatStarts) {
  std::string program = MakeFile("dvr.exe", "#!/bin/sh\n", 0755);
  MakeFile("run.cmd", "regsvr32.exe /x/orvik.ocx", 0644);
  MakeFile("orvik.OCX", "", 0644);
  std::string text = MakeFile("readme.txt", "", 0644);
  // The recorder stores each launch's argv and working folder instead of starting a process.
  RecordingLauncher recorder;
  SetLauncher(&recorder);
  std::u16string dir = W(dir_);
  struct Case {
    const char16_t* verb;
    std::u16string file;
    const char16_t* parameters;
    const char16_t* directory;
    HINSTANCE result;
    std::vector<std::string> argv;  // empty: nothing started
  } cases[] = {
      {u"open", W(program), u"-a \"two words\"  b", nullptr, kExecuteSuccess, {program, "-a", "two words", "b"}},
      {nullptr, u"dvr.exe", nullptr, dir.c_str(), kExecuteSuccess, {program}},
      {u"runas", u"dvr.exe", u"x;rm -rf /", dir.c_str(), kExecuteSuccess, {program, "x;rm", "-rf", "/"}},
      {u"open", W(text), nullptr, nullptr, kExecuteSuccess, {"xdg-open", text}},
      {u"runas", u"run.cmd", nullptr, dir.c_str(), SE_ERR_NOASSOC, {}},
      {u"open", u"orvik.OCX", nullptr, dir.c_str(), SE_ERR_NOASSOC, {}},
      {u"open", u"missing.exe", nullptr, dir.c_str(), SE_ERR_FNF, {}},
      {u"print", W(text), nullptr, nullptr, SE_ERR_NOASSOC, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::Utf16ToUtf8(c.file));
    recorder.launches.clear();
    // Parameters are split on spaces, with quotes grouping words, so ";" and "rm" are plain
    // arguments. A relative file is resolved against the directory. runas starts executables like
    // open, a .cmd or .OCX file gets SE_ERR_NOASSOC, a missing file SE_ERR_FNF and print
    // SE_ERR_NOASSOC.
    EXPECT_EQ(ShellExecuteW(nullptr, c.verb, c.file.c_str(), c.parameters, c.directory, SW_HIDE), c.result);
    if (c.argv.empty()) {
      EXPECT_TRUE(recorder.launches.empty());
      continue;
    }
    ASSERT_EQ(recorder.launches.size(), 1u);
    std::vector<std::string> argv = recorder.launches[0].argv;
    // xdg-open is recorded with its full path, so only its final name is compared.
    if (c.argv[0] == "xdg-open") argv[0] = argv[0].substr(argv[0].rfind('/') + 1);
    EXPECT_EQ(argv, c.argv);
    // With no directory given, the working folder stays empty.
    EXPECT_EQ(recorder.launches[0].workingFolder, c.directory ? dir_ : "");
  }
}

TEST_F(ShellTest, ChildRunsWithItsArgumentsAndIsReaped) {
  // The child writes its one argument into a file of its working folder.
  std::string script = MakeFile("child", "#!/bin/sh\nprintf '%s' \"$1\" > out.txt\nexit 3\n", 0755);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // SEE_MASK_NOCLOSEPROCESS makes the call return a process handle that must be closed by the
  // caller.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  std::u16string file = W(script), dir = W(dir_);
  info.lpFile = file.c_str();
  // The quoted parameter reaches the child as one literal argument; the script would create a file
  // named "pwned" only if the text were run by a shell.
  info.lpParameters = u"\"$(touch pwned); `id`\"";
  info.lpDirectory = dir.c_str();
  info.nShow = SW_SHOW;
  ASSERT_TRUE(ShellExecuteExW(&info));
  // As with ShellExecuteW, a value above 32 means success.
  EXPECT_GT(info.hInstApp, 32);
  ASSERT_NE(info.hProcess, nullptr);
  // A return of 0 means the child ended within the 10000 ms limit; its exit code 3 is then
  // readable.
  ASSERT_EQ(WaitForProcess(info.hProcess, 10000), 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(CloseProcessHandle(info.hProcess));
  std::string out;
  ASSERT_TRUE(core::ReadWholeFile(dir_ + "/out.txt", &out));
  EXPECT_EQ(out, "$(touch pwned); `id`");
  EXPECT_FALSE(core::PathExists(dir_ + "/pwned"));
}

TEST_F(ShellTest, ShortPathIsTheExistingPath) {
  WCHAR buf[MAX_PATH];
  std::u16string dir = W(dir_);
  // A path that exists comes back unchanged, and the return is its length without the terminator.
  EXPECT_EQ(GetShortPathNameW(dir.c_str(), buf, MAX_PATH), dir.size());
  EXPECT_EQ(std::u16string(buf), dir);
  // When the buffer is too small, the return is the size needed, terminator included.
  EXPECT_EQ(GetShortPathNameW(dir.c_str(), buf, 3), dir.size() + 1);
  // A path that does not exist gives 0 and ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetShortPathNameW((dir + u"/none").c_str(), buf, MAX_PATH), 0u);
  EXPECT_EQ(process::GetLastError(), process::ERROR_FILE_NOT_FOUND);
  // FindWindowW gives null for the console window class.
  EXPECT_EQ(FindWindowW(u"ConsoleWindowClass", nullptr), nullptr);
}

}  // namespace
