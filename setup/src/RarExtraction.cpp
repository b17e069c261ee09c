#include "RarExtraction.h"

#include <locale.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ExtractDlg.h"
#include "FolderFunctions.h"
#include "InstallChoices.h"
#include "RarBlocks.h"
#include "core/text.h"
#include "ui/dialog.h"

// The library's header defines Windows type names as macros on Unix; it
// comes last and they are undone at once.
#define _UNIX
#include <unrar/dll.hpp>
#undef LONG
#undef HANDLE
#undef LPARAM
#undef UINT
#undef PASCAL
#undef CALLBACK

namespace {

constexpr unsigned kCommentSize = 16384;

// RedirType of link entries: Unix symlink, Windows symlink, junction.
bool IsLink(unsigned redirType) { return redirType >= 1 && redirType <= 3; }

std::wstring Wide32(const std::u16string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::u16string Utf16(const wchar_t* text, size_t max) {
  std::u16string out;
  for (size_t i = 0; i < max && text[i]; ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The library makes file names from the wide names of the entries through
// the calling thread's locale. While one lives, that is a UTF-8 locale,
// whatever the process's, so every name is written as UTF-8.
class Utf8FileNames {
 public:
  Utf8FileNames() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    if (utf8_) previous_ = uselocale(utf8_);
  }
  ~Utf8FileNames() {
    if (!utf8_) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8FileNames(const Utf8FileNames&) = delete;
  Utf8FileNames& operator=(const Utf8FileNames&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = LC_GLOBAL_LOCALE;
};

bool StopAsked() { return g_bExtractStop.load(std::memory_order_acquire); }

void Show(const std::u16string& text) {
  if (!text.empty() && !StopAsked()) ShowExtractBox(text);
}

// Passwords are never given; unpacked data goes on unless a stop was asked.
int Callback(unsigned int msg, long, long, long) {
  if (msg == UCM_PROCESSDATA) return StopAsked() ? -1 : 1;
  return -1;  // a password or the next volume: none
}

}  // namespace

std::u16string RarOpenErrorText(const std::u16string& archive, int code) {
  switch (code) {
    case 11: return u"Not enough memory";
    case 12: return archive + u": archive header broken.";
    case 13: return archive + u" is not RAR archive.";
    case 15: return u"Cannot open " + archive + u".";
    case 21: return u"Unknown error";
    default: return std::u16string();
  }
}

std::u16string RarProcessErrorText(int code) {
  switch (code) {
    case 12: return u"CRC error";
    case 13: return u"Bad volume";
    case 14: return u"Unknown archive format";
    case 15: return u"Volume open error";
    case 16: return u"File create error";
    case 17: return u"File close error";
    case 18: return u"Read error";
    case 19: return u"Write error";
    case 21: return u"Unknown error";
    case 22: return u"Password for encrypted file is not specified";
    default: return std::u16string();  // 20 and codes outside the table
  }
}

void ShowRarOpenError(const std::u16string& archive, int code) { Show(RarOpenErrorText(archive, code)); }
void ShowRarProcessError(int code) { Show(RarProcessErrorText(code)); }

int ExtractRarArchive(const WCHAR* archive, const WCHAR* destination) {
  if (!archive || !destination) return 0;
  Utf8FileNames utf8;
  const std::u16string archivePath(archive), destinationPath(destination);
  // The library opens a folder without an error; only a file is an archive.
  struct stat st;
  if (::stat(core::Utf16ToUtf8(archivePath).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ShowRarOpenError(archivePath, ERAR_EOPEN);
    return 0;
  }
  std::wstring archiveName = Wide32(archivePath), destinationName = Wide32(destinationPath);
  std::vector<char> comment(kCommentSize, 0);

  RAROpenArchiveDataEx open{};
  open.ArcNameW = &archiveName[0];
  open.OpenMode = RAR_OM_EXTRACT;
  open.CmtBuf = comment.data();
  open.CmtBufSize = kCommentSize;
  open.Callback = Callback;
  void* handle = RAROpenArchiveEx(&open);
  if (!handle || open.OpenResult != 0) {
    int code = open.OpenResult != 0 ? static_cast<int>(open.OpenResult) : ERAR_UNKNOWN;
    if (handle) RARCloseArchive(handle);
    ShowRarOpenError(archivePath, code);
    return 0;
  }

  auto header = std::make_unique<RARHeaderDataEx>();
  *header = RARHeaderDataEx{};
  header->CmtBuf = comment.data();
  header->CmtBufSize = kCommentSize;
  int result = 0;
  for (;;) {
    if (StopAsked()) break;
    int code = RARReadHeaderEx(handle, header.get());
    if (code == ERAR_END_ARCHIVE) {
      // The library also ends quietly where a cut archive ends: only a
      // chain that reaches its end-of-archive block is whole.
      result = CheckRarChainOfFile(core::Utf16ToUtf8(archivePath)) != RarChain::kBroken;
      if (!result) ShowRarOpenError(archivePath, ERAR_BAD_DATA);
      break;
    }
    if (code != 0) {
      if (code == ERAR_BAD_DATA) Show(u"File header broken");
      break;
    }
    std::u16string name = Utf16(header->FileNameW, sizeof(header->FileNameW) / sizeof(wchar_t));
    std::u16string target;
    bool wanted = !IsLink(header->RedirType) && JoinSafePath(destinationPath, name, &target);
    code = wanted ? RARProcessFileW(handle, RAR_EXTRACT, &destinationName[0], nullptr)
                  : RARProcessFileW(handle, RAR_SKIP, nullptr, nullptr);
    if (code != 0) {
      ShowRarProcessError(code);
      break;
    }
  }
  RARCloseArchive(handle);
  return result;
}

std::set<std::string> ListRarEntries(const WCHAR* archive) {
  std::set<std::string> entries;
  if (!archive) return entries;
  struct stat st;
  if (::stat(core::Utf16ToUtf8(archive).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return entries;
  std::wstring archiveName = Wide32(archive);
  RAROpenArchiveDataEx open{};
  open.ArcNameW = &archiveName[0];
  open.OpenMode = RAR_OM_LIST;
  open.Callback = Callback;
  void* handle = RAROpenArchiveEx(&open);
  if (!handle || open.OpenResult != 0) {
    if (handle) RARCloseArchive(handle);
    return entries;
  }
  auto header = std::make_unique<RARHeaderDataEx>();
  *header = RARHeaderDataEx{};
  while (RARReadHeaderEx(handle, header.get()) == 0) {
    const std::u16string name = Utf16(header->FileNameW, sizeof(header->FileNameW) / sizeof(wchar_t));
    // The entries ExtractRarArchive unpacks, with the paths it gives them.
    if (!IsLink(header->RedirType) && IsSafeRelativePath(name)) {
      std::string path = core::Utf16ToUtf8(NormalizeRelativePath(name));
      while (!path.empty() && path.back() == '/') path.pop_back();
      if (header->Flags & RHDF_DIRECTORY) path += '/';
      entries.insert(path);
    }
    if (RARProcessFileW(handle, RAR_SKIP, nullptr, nullptr) != 0) break;
  }
  RARCloseArchive(handle);
  return entries;
}
