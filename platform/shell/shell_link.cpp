/*
 * Implements the shell link object and saves it as a desktop entry file. ShellLink is both
 * IShellLinkW and IPersistFile and starts with one reference. CoCreateInstance creates it, obtains
 * the requested interface, then drops its own reference, leaving the caller's as the only one. The
 * setters store UTF-16 text. Save derives the file name and the Name value, builds the text with
 * DesktopEntry, using QuoteArgument and EscapeString, and writes it through a file replacement.
 * Every step first reads a snapshot of the mutex-guarded LinkFaults, so a test can make any step
 * fail.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/file.h"
#include "core/text.h"
#include "shell/shell.h"

namespace shell {

// Compared by value in QueryInterface and CoCreateInstance.
const GUID CLSID_ShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// A value of type string: backslash, line ends and tabs escaped.
std::string EscapeString(const std::string& text) {
  std::string out;
  // Keeps each key on one line; for example a name holding a tab is written as backslash-t.
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// One argument of Exec, quoted: inside the quotes '"', '`', '$' and '\' are
// escaped with a backslash, and '%' is doubled (field codes).
std::string QuoteArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    // For example a"b%c becomes "a\"b%%c".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out + "\"";
}

std::mutex g_faultMutex;
LinkFaults g_faults;  // guarded by g_faultMutex

// Returns a copy taken under the lock, so each step sees a consistent snapshot.
LinkFaults Faults() {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  return g_faults;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // stat follows symlinks; a folder or a file without the execute bit is not counted, and its
  // target is opened through xdg-open.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

class ShellLink : public IShellLinkW, public IPersistFile {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return E_INVALIDARG;
    // The injected fault applies only to IPersistFile requests; the other interfaces are still
    // handed out.
    if (iid == IID_IPersistFile && FAILED(Faults().queryPersistFile)) {
      *object = nullptr;
      return Faults().queryPersistFile;
    }
    // IUnknown requests get the IShellLinkW base, so both names yield the same pointer.
    if (iid == IID_IUnknown || iid == IID_IShellLinkW) {
      *object = static_cast<IShellLinkW*>(this);
    } else if (iid == IID_IPersistFile) {
      *object = static_cast<IPersistFile*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // Each successful query adds one reference, which the caller must release.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    // The destructor is private, so reaching zero here is the only way the object is destroyed.
    if (left == 0) delete this;
    return left;
  }
  HRESULT SetPath(const WCHAR* file) override { return Store(Faults().setPath, file, &target_, true); }
  HRESULT SetDescription(const WCHAR* description) override {
    return Store(Faults().setDescription, description, &description_, false);
  }
  HRESULT SetWorkingDirectory(const WCHAR* folder) override {
    return Store(Faults().setWorkingDirectory, folder, &workingFolder_, false);
  }

  HRESULT Save(const WCHAR* file, BOOL remember) override {
    if (FAILED(Faults().save)) return Faults().save;
    if (!file || !*file) return E_INVALIDARG;
    if (target_.empty()) return E_FAIL;
    std::u16string path = file;
    // Only ".lnk" or ".LNK" is replaced, so ".Lnk" is kept; "/d/App.lnk" becomes "/d/App.desktop",
    // with base "App.desktop" and name "App".
    if (path.size() >= 4 && (path.compare(path.size() - 4, 4, u".lnk") == 0 ||
                             path.compare(path.size() - 4, 4, u".LNK") == 0)) {
      path = path.substr(0, path.size() - 4) + u".desktop";
    }
    size_t slash = path.rfind(u'/');
    std::u16string base = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
    // When rfind finds no dot it returns npos, and substr then keeps the whole base.
    std::u16string name = base.substr(0, base.rfind(u'.'));
    // Written beside the link and renamed over it: a link that cannot be
    // written whole leaves the earlier one, or none.
    const std::string entry = DesktopEntry(name, target_, description_, workingFolder_);
    core::FileReplacement link;
    bool ok = link.Begin(core::Utf16ToUtf8(path));
    if (ok) ::fchmod(link.Fd(), 0755);  // desktops start only launchers marked executable
    if (!ok || !link.Write(entry.data(), entry.size()) || !link.Commit()) {
      // errno comes from whichever of Begin, Write or Commit failed; ENOENT, such as a missing
      // folder, becomes ERROR_PATH_NOT_FOUND.
      return HRESULT_FROM_WIN32(errno == ENOENT ? process::ERROR_PATH_NOT_FOUND : process::ErrorFromErrno(errno));
    }
    return S_OK;
  }

 private:
  ~ShellLink() override = default;
  // Only SetPath passes required, so an empty target is refused, while an empty description or
  // folder is stored and later omitted from the entry.
  static HRESULT Store(HRESULT fault, const WCHAR* text, std::u16string* field, bool required) {
    if (FAILED(fault)) return fault;
    if (!text || (required && !*text)) return E_INVALIDARG;
    *field = text;
    return S_OK;
  }

  // Starts at 1 for the creator's reference.
  std::atomic<ULONG> refs_{1};
  std::u16string target_, description_, workingFolder_;
};

}  // namespace

std::string DesktopEntry(const std::u16string& name, const std::u16string& target,
                         const std::u16string& description, const std::u16string& workingFolder) {
  std::string targetUtf8 = core::Utf16ToUtf8(target);
  std::string exec = QuoteArgument(targetUtf8);
  if (!IsExecutableFile(targetUtf8)) exec = "xdg-open " + exec;
  std::string out = "[Desktop Entry]\nType=Application\nName=" + EscapeString(core::Utf16ToUtf8(name)) + "\n";
  // Escaping applies after quoting: target a"b gives "a\"b", which is written as Exec="a\\"b".
  out += "Exec=" + EscapeString(exec) + "\n";
  // Path and Comment appear only when non-empty.
  if (!workingFolder.empty()) out += "Path=" + EscapeString(core::Utf16ToUtf8(workingFolder)) + "\n";
  if (!description.empty()) out += "Comment=" + EscapeString(core::Utf16ToUtf8(description)) + "\n";
  return out;
}

void SetLinkFaults(const LinkFaults& faults) {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  g_faults = faults;
}

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD context, const GUID& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (clsid != CLSID_ShellLink) return REGDB_E_CLASSNOTREG;
  // A create fault is checked before anything is allocated.
  if (FAILED(Faults().create)) return Faults().create;
  auto* link = new ShellLink();
  HRESULT hr = link->QueryInterface(iid, object);
  // Drops the creator's reference. If QueryInterface failed, the count reaches zero and the object
  // is deleted; on success the caller holds the only reference.
  static_cast<IShellLinkW*>(link)->Release();
  return hr;
}

}  // namespace shell
