/*
 * Registers the ".dvf" recording-file association in the registry classes unless an earlier one is
 * found under HKLM. It writes the extension's default value "dvffile" and the open command built
 * from the install folder.
 */
#include "FileAssociation.h"

#include "CopyFiles.h"
#include "InstallChoices.h"
#include "registry/registry.h"

namespace {

// A string value of type `type`, with its terminator.
void SetDefaultString(reg::HKEY key, DWORD type, const std::u16string& text) {
  // The size is in bytes and includes the terminator: "dvffile" is 7 characters, so 16 bytes.
  reg::RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

bool AssociationPresent() {
  reg::HKEY key = nullptr;
  if (reg::RegOpenKeyExW(reg::HKEY_LOCAL_MACHINE, u"Software\\Classes\\.dvf\\", 0, reg::KEY_READ, &key) !=
      reg::ERROR_SUCCESS)
    return false;
  // A value longer than 80 bytes makes the query fail, and the association then counts as absent.
  BYTE value[80];
  DWORD size = sizeof value;
  const bool present =
      reg::RegQueryValueExW(key, u"dvffile", nullptr, nullptr, value, &size) == reg::ERROR_SUCCESS;
  reg::RegCloseKey(key);
  return present;
}

}  // namespace

std::u16string DvfOpenCommand(const std::u16string& installFolder) {
  // Example: "/opt/dvr" gives "/opt/dvr/Kavlen.exe" in quotes, two blanks, then "%1" in quotes.
  return u"\"" + installFolder + u"/Kavlen.exe\"  \"%1\"";
}

void RegisterFileAssociation() {
  const std::u16string folder = g_szInstallFolder;
  if (!IsWritableFolderName(folder) || AssociationPresent()) return;
  reg::HKEY key = nullptr;
  // Without the extension key the open command is not written either.
  if (reg::RegCreateKeyW(reg::HKEY_CLASSES_ROOT, u".dvf", &key) != reg::ERROR_SUCCESS) return;
  SetDefaultString(key, reg::REG_SZ, u"dvffile");
  reg::RegCloseKey(key);
  if (reg::RegCreateKeyW(reg::HKEY_CLASSES_ROOT, u"dvffile\\shell\\open\\command", &key) ==
      reg::ERROR_SUCCESS) {
    SetDefaultString(key, reg::REG_EXPAND_SZ, DvfOpenCommand(folder));
    reg::RegCloseKey(key);
  }
  if (reg::RegOpenKeyExW(reg::HKEY_CLASSES_ROOT, u"dvffile", 0, reg::KEY_ALL_ACCESS, &key) ==
          reg::ERROR_SUCCESS ||
      reg::RegCreateKeyW(reg::HKEY_CLASSES_ROOT, u"dvffile", &key) == reg::ERROR_SUCCESS)
    reg::RegCloseKey(key);
}
