/*
 * Tests the profile functions that read and write ini files. Most cases sit in the kCases table.
 * Each Case gives the file's starting bytes, the operation with its arguments, and the expected
 * return value, buffer, resulting bytes and last error. ProfileFunctionsFollowTheirCases writes
 * each starting file into a private temporary folder, runs the call and compares. The other tests
 * cover reading back written values, a write that fails on a full disk, and how a write treats
 * file modes, hard links and symbolic links. The IniTest fixture gives each test a fresh folder
 * and removes it afterwards.
 */
#include "ini/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/syscalls.h"
#include "core/text.h"
#include "process/process.h"

namespace {

// The bytes of a UTF-16LE file with its BOM.
std::string Utf16File(const std::u16string& text) {
  // Starts with the little-endian byte order mark, then writes each UTF-16 code unit low byte
  // first.
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

enum class Op { ReadString, ReadInt, Write };

// One row of the table; arg and number mean different things per operation, as their comments say.
struct Case {
  const char* what;
  std::optional<std::string> before;  // the file's bytes; none = no file
  Op op;
  const char16_t* section;
  const char16_t* key;
  const char16_t* arg;  // default (ReadString), value (Write)
  int number = 0;       // size (ReadString), default (ReadInt)
  std::u16string read = u"";  // ReadString result
  long result = 0;      // ReadString count, ReadInt value, Write BOOL
  std::optional<std::string> after = std::nullopt;  // file after a Write; none = unchanged (or absent)
  const char* file = "t.ini";
  // Compared only when a Write is expected to return FALSE.
  DWORD error = process::ERROR_SUCCESS;  // last error after a failed Write
};

// One file that covers padding, an empty value, both quote kinds, doubled and unmatched quotes,
// duplicate keys, and a second section differing only in case. It also covers a comment line, a
// line without '=', and a 20-character value for the truncation cases.
const std::string kPages = "; texts\r\n[English]\r\nSetup = Setup wizard  \r\nNext=\r\n"
                           "Quoted = \"  Next >  \"\r\nSingle='x'\r\nDouble=\"\"a\"\"\r\nHalf=\"a\r\n"
                           "Dup=first\r\ndup=second\r\n;Hidden=1\r\nNoEquals\r\n"
                           "Long=01234567890123456789\r\n[english]\r\nOnlyHere=1\r\n";

// Read results count UTF-16 units without the terminator. For example, size 16 on the 20-character
// Long gives 15 characters plus the terminator and returns 15. Likewise, size 4 on the default
// "abcdef" gives "abc" and 3, and the default "Setup  \t" is trimmed to "Setup" and 5. An integer
// read takes leading digits only: " 12ab" gives 12, while "-4" gives 0 because a sign is no digit.
// Writes drop the replaced line's padding and trailing comment and keep every other byte. They add
// a missing key after the section's last non-blank line, and follow the file's line ending, BOM
// and UTF-16 encoding.
const Case kCases[] = {
    {"missing file gives the default without trailing blanks", std::nullopt, Op::ReadString, u"English",
     u"Setup", u"Setup  \t", 64, u"Setup", 5},
    {"null default gives empty", std::nullopt, Op::ReadString, u"English", u"Setup", nullptr, 64, u"", 0},
    {"missing section gives the default", kPages, Op::ReadString, u"Portuguese", u"Setup", u"Def ", 64, u"Def", 3},
    {"missing key gives the default", kPages, Op::ReadString, u"English", u"Back", u"< Back", 64, u"< Back", 6},
    {"value is trimmed", kPages, Op::ReadString, u"English", u"Setup", u"x", 64, u"Setup wizard", 12},
    {"names match case-insensitively", kPages, Op::ReadString, u"ENGLISH", u"setup", u"x", 64, u"Setup wizard", 12},
    {"empty value is empty, not the default", kPages, Op::ReadString, u"English", u"Next", u"Next >", 64, u"", 0},
    {"one pair of double quotes removed", kPages, Op::ReadString, u"English", u"Quoted", u"", 64, u"  Next >  ", 10},
    {"single quotes removed", kPages, Op::ReadString, u"English", u"Single", u"", 64, u"x", 1},
    {"only one pair removed", kPages, Op::ReadString, u"English", u"Double", u"", 64, u"\"a\"", 3},
    {"an unmatched quote stays", kPages, Op::ReadString, u"English", u"Half", u"", 64, u"\"a", 2},
    {"first duplicate key wins", kPages, Op::ReadString, u"English", u"DUP", u"", 64, u"first", 5},
    {"only the first duplicate section is searched", kPages, Op::ReadString, u"English", u"OnlyHere", u"no", 64,
     u"no", 2},
    {"a comment is no key", kPages, Op::ReadString, u"English", u";Hidden", u"no", 64, u"no", 2},
    {"a line without '=' is no key", kPages, Op::ReadString, u"English", u"NoEquals", u"no", 64, u"no", 2},
    {"a 16-character read of 20 characters gives 15", kPages, Op::ReadString, u"English", u"Long", u"", 16,
     u"012345678901234", 15},
    {"the default is cut the same way", std::nullopt, Op::ReadString, u"s", u"k", u"abcdef", 4, u"abc", 3},
    {"keys before the first section belong to none", std::string("k=1\n[s]\n"), Op::ReadString, u"", u"k", u"d",
     64, u"d", 1},
    {"characters, not bytes", std::string("[s]\nk=\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\n"), Op::ReadString, u"s",
     u"k", u"", 3, u"\u4E2D\u6587", 2},
    {"UTF-8 with BOM", std::string("\xEF\xBB\xBF[s]\nk=v\n"), Op::ReadString, u"s", u"k", u"", 8, u"v", 1},
    {"UTF-16 file", Utf16File(u"[version]\r\nlanguage = \u4E2D\r\n"), Op::ReadString, u"Version", u"LANGUAGE",
     u"", 8, u"\u4E2D", 1},

    {"integer: the value", std::string("[version]\nlanguage=3\n"), Op::ReadInt, u"version", u"language", nullptr,
     9, u"", 3},
    {"integer: leading digits", std::string("[s]\nk= 12ab\n"), Op::ReadInt, u"s", u"k", nullptr, 9, u"", 12},
    {"integer: no digits gives 0", std::string("[s]\nk=-4\n"), Op::ReadInt, u"s", u"k", nullptr, 9, u"", 0},
    {"integer: empty value gives the default", std::string("[s]\nk=\n"), Op::ReadInt, u"s", u"k", nullptr, 9,
     u"", 9},
    {"integer: missing file gives the default", std::nullopt, Op::ReadInt, u"s", u"k", nullptr, 7, u"", 7},

    {"write replaces in place, every other line byte for byte",
     std::string("; head \r\n[RECORD]\r\n  Picture = old ; x\r\nz=1\r\n\r\n[b]\nPicture=2\n\xFF\xFE junk\n"),
     Op::Write, u"record", u"picture", u"/opt/dvr/picture", 0, u"", TRUE,
     std::string("; head \r\n[RECORD]\r\nPicture=/opt/dvr/picture\r\nz=1\r\n\r\n[b]\nPicture=2\n\xFF\xFE junk\n")},
    {"write appends a missing key after the section's last line",
     std::string("[a]\r\nx=1\r\n;c\r\n\r\n[b]\r\ny=2"), Op::Write, u"a", u"k", u"v", 0, u"", TRUE,
     std::string("[a]\r\nx=1\r\n;c\r\nk=v\r\n\r\n[b]\r\ny=2")},
    {"write appends a missing section", std::string("[a]\r\nx=1"), Op::Write, u"SYSTEM", u"path", u"DE", 0,
     u"", TRUE, std::string("[a]\r\nx=1\r\n[SYSTEM]\r\npath=DE\r\n")},
    {"write creates a new UTF-8 file", std::nullopt, Op::Write, u"version", u"language", u"2", 0, u"", TRUE,
     std::string("[version]\nlanguage=2\n")},
    {"write keeps UTF-16", Utf16File(u"[version]\r\nlanguage=0\r\n"), Op::Write, u"version", u"language", u"\u4E2D",
     0, u"", TRUE, Utf16File(u"[version]\r\nlanguage=\u4E2D\r\n")},
    {"write keeps the UTF-8 BOM", std::string("\xEF\xBB\xBF[s]\n"), Op::Write, u"s", u"k", u"v", 0, u"", TRUE,
     std::string("\xEF\xBB\xBF[s]\nk=v\n")},
    {"write refuses a line break in the value", std::string("[s]\nk=1\n"), Op::Write, u"s", u"k", u"2\n[t]\nx=y", 0,
     u"", FALSE, std::nullopt, "t.ini", process::ERROR_INVALID_PARAMETER},
    {"write refuses a line break in a name", std::string("[s]\nk=1\n"), Op::Write, u"s", u"k\rj", u"2", 0, u"",
     FALSE, std::nullopt, "t.ini", process::ERROR_INVALID_PARAMETER},
    {"write into a missing folder fails", std::nullopt, Op::Write, u"s", u"k", u"v", 0, u"", FALSE, std::nullopt,
     "missing/t.ini", process::ERROR_PATH_NOT_FOUND},
};

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = process::CreatePrivateTempFolder("qzini-");
    ASSERT_FALSE(dir_.empty());
  }
  // Removes the folder with all its contents, including any per-case folder left by a failed
  // assertion.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(IniTest, ProfileFunctionsFollowTheirCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_ + "/" + c.file;
    // Every case uses the same file name in the shared folder, so the previous case's file is
    // removed first.
    core::RemoveFile(path);
    if (c.before) {
      ASSERT_TRUE(core::WriteWholeFile(path, *c.before));
    }
    std::u16string wpath = core::Utf8ToUtf16(path);
    switch (c.op) {
      case Op::ReadString: {
        // Filled with '#' so that any text the call did not write, or a missing terminator, shows
        // up in the comparison.
        WCHAR buf[64];
        std::fill(std::begin(buf), std::end(buf), u'#');
        DWORD n = ini::GetPrivateProfileStringW(c.section, c.key, c.arg, buf, static_cast<DWORD>(c.number),
                                                wpath.c_str());
        EXPECT_EQ(static_cast<long>(n), c.result);
        EXPECT_EQ(std::u16string(buf), c.read);
        break;
      }
      case Op::ReadInt:
        EXPECT_EQ(static_cast<long>(ini::GetPrivateProfileIntW(c.section, c.key, c.number, wpath.c_str())),
                  c.result);
        break;
      case Op::Write:
        EXPECT_EQ(ini::WritePrivateProfileStringW(c.section, c.key, c.arg, wpath.c_str()), c.result);
        if (!c.result) {
          EXPECT_EQ(process::GetLastError(), c.error);
        }
        break;
    }
    // The file must then match the expected bytes, stay as it was, or still not exist, so a read
    // or a refused write never creates a file.
    std::string after;
    bool exists = core::ReadWholeFile(path, &after);
    if (c.after) {
      EXPECT_EQ(after, *c.after);
    } else if (c.before) {
      EXPECT_EQ(after, *c.before);
    } else {
      EXPECT_FALSE(exists);
    }
  }
}

TEST_F(IniTest, WrittenValuesReadBack) {
  std::u16string path = core::Utf8ToUtf16(dir_ + "/qz.ini");
  ASSERT_TRUE(ini::WritePrivateProfileStringW(u"SYSTEM", u"path", u"DE", path.c_str()));
  ASSERT_TRUE(ini::WritePrivateProfileStringW(u"SYSTEM", u"switchmode", u"2", path.c_str()));
  // Names match case-insensitively, so this replaces the existing key and keeps the spelling first
  // written. The file holds the quotes, but a read strips them and gives C.
  ASSERT_TRUE(ini::WritePrivateProfileStringW(u"system", u"PATH", u"\"C\"", path.c_str()));
  WCHAR buf[16];
  ini::GetPrivateProfileStringW(u"SYSTEM", u"path", u"", buf, 16, path.c_str());
  EXPECT_EQ(std::u16string(buf), u"C");
  EXPECT_EQ(ini::GetPrivateProfileIntW(u"SYSTEM", u"switchmode", 0, path.c_str()), 2u);
  std::string bytes;
  core::ReadWholeFile(dir_ + "/qz.ini", &bytes);
  EXPECT_EQ(bytes, "[SYSTEM]\npath=\"C\"\nswitchmode=2\n");
}

// A write that cannot reach the disk leaves the file byte for byte and
// nothing beside it.
TEST_F(IniTest, FailedWriteLeavesTheFileAsItWas) {
  const std::string file = dir_ + "/qz.ini";
  std::string before = "; the user's cameras\r\n";
  // Two hundred sections give the file a size well beyond a few bytes before the write is made to
  // fail.
  for (int i = 0; i < 200; ++i) before += "[CAMERA" + std::to_string(i) + "]\r\nport=9000\r\n";
  ASSERT_TRUE(core::WriteWholeFile(file, before));
  const std::u16string path = core::Utf8ToUtf16(file);
  {
    // Makes a write system call fail with ENOSPC while this object lives; the profile call reports
    // that as ERROR_WRITE_FAULT.
    core::testing::FailNth full(core::testing::Call::Write, 1, ENOSPC, 1 << 20);
    EXPECT_FALSE(ini::WritePrivateProfileStringW(u"BACKUP", u"path", u"/dvr/backup/", path.c_str()));
    EXPECT_EQ(process::GetLastError(), process::ERROR_WRITE_FAULT);
  }
  std::string after;
  ASSERT_TRUE(core::ReadWholeFile(file, &after));
  EXPECT_EQ(after, before);
  int entries = 0;
  // The folder must hold only the ini file, so the failed write leaves no extra file behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) ++entries, (void)entry;
  EXPECT_EQ(entries, 1);
}

// A write keeps what the system call keeps: a read-only file is refused
// with error 5 (root, whom the mode does not stop, writes it), a file in a
// folder that cannot be written is still written, and a link's target and
// every name of a hard-linked file get the value; a link stays a link.
TEST_F(IniTest, WriteKeepsTheFilesModeAndNames) {
  // Mode bits do not stop root, so the read-only case expects success only when running as root.
  const bool root = ::geteuid() == 0;
  const std::string before = "[SYSTEM]\npath=C\n", after = "[SYSTEM]\npath=DE\n";
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> prepare;  // makes dir/qz.ini
    bool written;
    std::vector<std::string> names;  // below dir: each holds the result
  } const cases[] = {
      {"a regular file",
       [&](const std::string& dir) { ASSERT_TRUE(core::WriteWholeFile(dir + "/qz.ini", before)); },
       true,
       {"qz.ini"}},
      {"a read-only file",
       [&](const std::string& dir) {
         ASSERT_TRUE(core::WriteWholeFile(dir + "/qz.ini", before));
         ASSERT_EQ(::chmod((dir + "/qz.ini").c_str(), 0444), 0);
       },
       root,
       {"qz.ini"}},
      {"a writable file in a read-only folder",
       [&](const std::string& dir) {
         ASSERT_TRUE(core::WriteWholeFile(dir + "/qz.ini", before));
         // The folder allows no new entries, so this case succeeds only if the file is written
         // without creating another file there.
         ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
       },
       true,
       {"qz.ini"}},
      {"a file with a second name",
       [&](const std::string& dir) {
         ASSERT_TRUE(core::WriteWholeFile(dir + "/qz.ini", before));
         // Both names refer to one file, so both must show the new value.
         ASSERT_EQ(::link((dir + "/qz.ini").c_str(), (dir + "/copy.ini").c_str()), 0);
       },
       true,
       {"qz.ini", "copy.ini"}},
      {"a link",
       [&](const std::string& dir) {
         ASSERT_TRUE(core::WriteWholeFile(dir + "/target.ini", before));
         // A relative link; the lstat check below requires that qz.ini is still a link after the
         // write.
         ASSERT_EQ(::symlink("target.ini", (dir + "/qz.ini").c_str()), 0);
       },
       true,
       {"qz.ini", "target.ini"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = dir_ + "/case";
    ASSERT_TRUE(core::CreateDirectory(dir));
    c.prepare(dir);
    const std::u16string path = core::Utf8ToUtf16(dir + "/qz.ini");
    EXPECT_EQ(ini::WritePrivateProfileStringW(u"SYSTEM", u"path", u"DE", path.c_str()),
              c.written ? TRUE : FALSE);
    if (!c.written) {
      EXPECT_EQ(process::GetLastError(), process::ERROR_ACCESS_DENIED);
    }
    for (const std::string& name : c.names) {
      std::string bytes;
      EXPECT_TRUE(core::ReadWholeFile(dir + "/" + name, &bytes));
      EXPECT_EQ(bytes, c.written ? after : before) << name;
    }
    struct stat st{};
    ASSERT_EQ(::lstat((dir + "/qz.ini").c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), std::string(c.what) == "a link");
    ::chmod(dir.c_str(), 0755);
    // Permission is given back to the folder first so it can be removed; the next case then makes
    // it again.
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  }
}

}  // namespace
