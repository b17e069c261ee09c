// The record-drive page over drive tables of a test's choosing.
#include <gtest/gtest.h>

#include "RecordDlg.h"
#include "install_set.h"

using ui::Action;
using drives::Drive;

namespace {

// Scripted actions carry this id so they act only on the record page.
constexpr int R = IDD_RECORD_DIALOG;
constexpr ULONGLONG GiB = 1ull << 30, MiB = 1ull << 20;

// Defaults are 8 GiB total with 4 GiB free, and the same free value is used for both free fields.
Drive Fixed(char letter, ULONGLONG total = 8 * GiB, ULONGLONG free = 4 * GiB) {
  return Drive{letter, "/nowhere", drives::DRIVE_FIXED, true, total, free, free};
}
Drive OfType(char letter, UINT type) {
  Drive d = Fixed(letter);
  d.type = type;
  return d;
}

// One list row as the page shows it: the three column texts and the check box; operator<< makes
// mismatches readable.
struct Item {
  std::u16string drive, total, free;
  bool checked;
  bool operator==(const Item& o) const {
    return drive == o.drive && total == o.total && free == o.free && checked == o.checked;
  }
};
std::ostream& operator<<(std::ostream& os, const Item& i) {
  return os << core::Utf16ToUtf8(i.drive) << " " << core::Utf16ToUtf8(i.total) << " " << core::Utf16ToUtf8(i.free)
            << (i.checked ? " checked" : "");
}
// Reads columns 0 to 2 and the check state of every row of IDC_LIST_DRIVES.
std::vector<Item> Items(ui::Dialog& page) {
  std::vector<Item> items;
  for (int i = 0; i < page.ListGetItemCount(IDC_LIST_DRIVES); ++i)
    items.push_back({page.ListGetItemText(IDC_LIST_DRIVES, i, 0), page.ListGetItemText(IDC_LIST_DRIVES, i, 1),
                     page.ListGetItemText(IDC_LIST_DRIVES, i, 2), page.ListGetCheck(IDC_LIST_DRIVES, i)});
  return items;
}

class RecordPage : public ::testing::Test {
 protected:
  // The page's items as it opens, for a drive table.
  std::vector<Item> Opened(const std::vector<Drive>& table) {
    // The page opens over this table, Look copies its rows, and Back closes it, so the rows are
    // those the page builds on opening.
    drives::SetDriveTable(table);
    std::vector<Item> items;
    ScriptedRun run({Action::Look([&](ui::Dialog& page) { items = Items(page); }, R), Action::ClickOn(IDC_BACK2, R)});
    CRecordDlg page;
    page.DoModal();
    EXPECT_EQ(page.m_nState, PAGE_BACK);
    return items;
  }
  // Gives each test its own install set; UnreadableSizesShowZero builds a path below its root that
  // does not exist.
  InstallSet set_;
};

TEST_F(RecordPage, OnlyFixedDrivesAreListedAllButCChecked) {
  Drive available = Fixed('H', 2 * GiB, GiB);
  available.available = 0;  // the free column shows the free bytes, not those available to this user
  // Only DRIVE_FIXED rows appear; every one but C starts checked. Sizes read 1 GiB as "1.00" and
  // 512 MiB as "0.50".
  EXPECT_EQ(Opened({Fixed('C', GiB, 512 * MiB), OfType('D', drives::DRIVE_REMOVABLE), OfType('E', drives::DRIVE_REMOTE),
                    OfType('F', drives::DRIVE_CDROM), OfType('G', drives::DRIVE_RAMDISK), available, Fixed('Y')}),
            (std::vector<Item>{{u"C:/DVRFiles/", u"1.00", u"0.50", false},
                               {u"H:/DVRFiles/", u"2.00", u"1.00", true},
                               {u"Y:/DVRFiles/", u"8.00", u"4.00", true}}));
}

TEST_F(RecordPage, SizesAreWholeMegabytesInGigabytes) {
  // Bytes are floored to whole MiB, then MiB/1024 is rounded to two places: GiB+MiB-1 is still
  // 1024 MiB, so "1.00"; 931 GiB+500 MiB is 953844 MiB, 931.488 GiB, so "931.49".
  EXPECT_EQ(GigabyteText(GiB), u"1.00");
  EXPECT_EQ(GigabyteText(GiB + MiB - 1), u"1.00");
  EXPECT_EQ(GigabyteText(1536 * MiB), u"1.50");
  EXPECT_EQ(GigabyteText(0), u"0.00");
  EXPECT_EQ(GigabyteText(931 * GiB + 500 * MiB), u"931.49");
}

TEST_F(RecordPage, UnreadableSizesShowZero) {
  Drive gone{'D', set_.Root() + "/no such folder", drives::DRIVE_FIXED};
  // A drive whose sizes cannot be read is still listed and checked, with both sizes 0.00.
  EXPECT_EQ(Opened({Fixed('C'), gone}), (std::vector<Item>{{u"C:/DVRFiles/", u"8.00", u"4.00", false},
                                                           {u"D:/DVRFiles/", u"0.00", u"0.00", true}}));
}

TEST_F(RecordPage, NextWithNoDriveCheckedShowsTheErrorAndStays) {
  drives::SetDriveTable({Fixed('C')});
  // C starts unchecked, so the first Next shows the error box. AnswerBox dismisses it, Look
  // confirms the page stayed open, and the second Next, after row 0 is checked, stores "C".
  ScriptedRun run({Action::ClickOn(ui::IDOK, R), Action::AnswerBox(ui::IDOK),
                   Action::Look([](ui::Dialog& page) { EXPECT_TRUE(page.IsOpen()); }, R),
                   Action::CheckRow(IDC_LIST_DRIVES, 0, true, R), Action::ClickOn(ui::IDOK, R)});
  CRecordDlg page;
  EXPECT_EQ(page.DoModal(), ui::IDOK);
  EXPECT_EQ(run.Boxes(), std::vector<std::u16string>{u"Error!Must choose one driver!"});
  EXPECT_EQ(page.m_nState, PAGE_NEXT);
  EXPECT_EQ(std::u16string(g_szRecordDrives), u"C");
}

TEST_F(RecordPage, CheckedLettersInListOrder) {
  drives::SetDriveTable({Fixed('C'), Fixed('D'), Fixed('E')});
  // With C unchecked by default and D unchecked here, only E remains.
  ScriptedRun run({Action::CheckRow(IDC_LIST_DRIVES, 1, false, R), Action::ClickOn(ui::IDOK, R)});
  CRecordDlg page;
  page.DoModal();
  EXPECT_EQ(std::u16string(g_szRecordDrives), u"E");
  EXPECT_TRUE(run.Boxes().empty());
}

TEST_F(RecordPage, ColumnsAndRebuildWithDefaultChecks) {
  drives::SetDriveTable({Fixed('C'), Fixed('D'), Fixed('E')});
  std::vector<Item> second;
  // The first run unchecks D and goes back. The reopened page is read by Look and then closed,
  // which gives PAGE_CANCEL; D checked again shows that the list is rebuilt.
  ScriptedRun run({Action::CheckRow(IDC_LIST_DRIVES, 1, false, R), Action::ClickOn(IDC_BACK2, R),
                   Action::Look([&](ui::Dialog& page) {
                     second = Items(page);
                     const ui::ControlState* list = page.Control(IDC_LIST_DRIVES);
                     ASSERT_EQ(list->columns.size(), 3u);
                     EXPECT_EQ(list->columns[0].text, u"Driver");
                     EXPECT_EQ(list->columns[1].text, u"Total space(G)");
                     EXPECT_EQ(list->columns[2].text, u"Free space(G)");
                     EXPECT_EQ(list->columns[2].width, 100);
                     EXPECT_TRUE(list->checkBoxes);
                     EXPECT_EQ(page.GetWindowText(), u"Record driver");
                   }, R),
                   Action::CloseBox(R)});
  CRecordDlg page;
  page.DoModal();
  EXPECT_EQ(page.m_nState, PAGE_BACK);
  page.DoModal();
  EXPECT_EQ(page.m_nState, PAGE_CANCEL);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_TRUE(second[1].checked) << "the list is built anew with the default checks";
}

}  // namespace
