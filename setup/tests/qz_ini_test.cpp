/*
 * Tests WriteDvrSettings, which writes the installer's choices into qz.ini in the install folder.
 * It is checked by reading keys back through the ini engine, by a missing folder counted as a
 * failure, and by comparing a user's file byte for byte after the write. The globals for standard,
 * language and record drives are set before each call, and g_copyTally is reset because the
 * function reports failures there.
 */
#include <gtest/gtest.h>

#include "CopyFiles.h"
#include "QzIni.h"
#include "core/syscalls.h"
#include "ini/ini.h"
#include "install_set.h"

namespace {

std::u16string ReadBack(const std::u16string& file, const char16_t* section, const char16_t* key) {
  WCHAR buffer[260] = {};
  ini::GetPrivateProfileStringW(section, key, u"<none>", buffer, 260, file.c_str());
  return buffer;
}

TEST(QzIni, ValuesReadBackThroughTheIniEngine) {
  struct Row {
    BOOL ntsc;
    const char16_t* language;
    const char16_t* drives;
    int channelChoice;
    const char16_t* vformat;
    const char16_t* lang;
  } const rows[] = {
      {0, u"English", u"DE", 1, u"0", u"0"},
      {1, u"Portuguese", u"E", 2, u"1", u"3"},
      {0, u"Simplified Chinese", u"", 3, u"0", u"1"},
      {1, u"Traditional Chinese", u"DEFG", 4, u"1", u"2"},
      {0, u"Klingon", u"D", 1, u"0", u"0"},
  };
  // Each row gets a fresh InstallSet, so no file carries over; e.g. Portuguese with NTSC expects
  // vformat 1 and lang 3, and an unknown language such as Klingon expects lang 0, as English does.
  for (const Row& row : rows) {
    SCOPED_TRACE(core::Utf16ToUtf8(row.language));
    InstallSet set;
    const std::u16string folder = core::Utf8ToUtf16(set.Install());
    ASSERT_TRUE(CreateFolderTree(folder));
    const std::u16string file = folder + u"/qz.ini";
    // Seeded keys show the split: path is replaced by the drives (even by an empty string), while
    // port, which the installer never writes, survives.
    ASSERT_TRUE(core::WriteWholeFile(set.Install() + "/qz.ini", "[SYSTEM]\r\nport=9000\r\npath=C\r\n"));
    g_bNtsc = row.ntsc;
    SetChoice(g_szInstallLanguage, row.language);
    SetChoice(g_szRecordDrives, row.drives);
    g_copyTally.Reset();
    WriteDvrSettings(row.channelChoice);
    EXPECT_EQ(g_copyTally.failures, 0);
    EXPECT_EQ(ReadBack(file, u"VIDEOFORMAT", u"vformat"), row.vformat);
    EXPECT_EQ(ReadBack(file, u"RECORD", u"picture"), folder + u"/picture");
    EXPECT_EQ(ReadBack(file, u"BACKUP", u"path"), folder + u"/backup/");
    EXPECT_EQ(ReadBack(file, u"LANGUAGE", u"lang"), row.lang);
    EXPECT_EQ(ReadBack(file, u"SYSTEM", u"path"), row.drives);
    EXPECT_EQ(ReadBack(file, u"SYSTEM", u"switchmode"), core::Utf8ToUtf16(std::to_string(row.channelChoice)));
    EXPECT_EQ(ReadBack(file, u"SYSTEM", u"port"), u"9000");  // a key the installer does not write
  }
}

TEST(QzIni, UnwritableTargetIsCounted) {
  // The folder is not created, so the write fails and the tally records one failure, with the
  // file's path as the first.
  InstallSet set;  // the install folder does not exist
  g_copyTally.Reset();
  WriteDvrSettings(1);
  EXPECT_EQ(g_copyTally.failures, 1);
  EXPECT_EQ(g_copyTally.first, core::Utf8ToUtf16(set.Install() + "/qz.ini"));
}

// The user's own file: written once (one rename over it), every line the
// installer does not write kept byte for byte and in its place, the
// installer's keys changed or added.
TEST(QzIni, UsersLinesStayByteForByteAndTheFileIsWrittenOnce) {
  InstallSet set;
  ASSERT_TRUE(CreateFolderTree(core::Utf8ToUtf16(set.Install())));
  const std::string user =
      "; the shop's cameras\r\n\r\n[SYSTEM]\r\n  port = 9000 \r\npath=C\r\n[CAMERA1]\r\nhost=10.0.0.1\r\n"
      "odd line without equals\r\n[camera2]\r\nname=\"front door\"\r\nport=900";
  ASSERT_TRUE(core::WriteWholeFile(set.Install() + "/qz.ini", user));
  SetChoice(g_szRecordDrives, u"DE");
  g_copyTally.Reset();
  {
    // Rename calls are counted; with the failing call set at 1<<30, none fails here, and exactly
    // one rename means the file is replaced once.
    core::testing::FailNth renames(core::testing::Call::Rename, 1 << 30);
    WriteDvrSettings(2);
    EXPECT_EQ(renames.Calls(), 1);
  }
  EXPECT_EQ(g_copyTally.failures, 0);
  const std::string folder = set.Install();
  // path changes in place, switchmode is appended at the end of [SYSTEM] before [CAMERA1], the
  // unterminated last line gains CRLF, and missing sections follow at the end.
  EXPECT_EQ(set.Read("qz.ini"),
            "; the shop's cameras\r\n\r\n[SYSTEM]\r\n  port = 9000 \r\npath=DE\r\nswitchmode=2\r\n[CAMERA1]\r\n"
            "host=10.0.0.1\r\nodd line without equals\r\n[camera2]\r\nname=\"front door\"\r\nport=900\r\n"
            "[VIDEOFORMAT]\r\nvformat=0\r\n[RECORD]\r\npicture=" + folder + "/picture\r\n[BACKUP]\r\npath=" +
                folder + "/backup/\r\n[LANGUAGE]\r\nlang=0\r\n");
}

}  // namespace
