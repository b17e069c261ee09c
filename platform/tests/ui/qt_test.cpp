/*
 * Runs the ui dialog layer on the Qt backend under Qt's offscreen platform and checks what a user
 * would see and do. Each test builds a HookDialog from the shared page template and queues a Poll
 * step that runs inside the dialog's own event loop. The step waits until the top-level widget
 * named dialog-<id> is visible, then inspects or drives the Qt widgets found by their control ids
 * as object names, and ends the dialog itself. DoModal returns only after that, so the checks on
 * its result and on the handlers' records come after it. SetUp installs the backend and keeps Qt's
 * cache and runtime folders under the working folder; TearDown removes the backend.
 */
#include "ui/qt_backend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "ui/font_cover.h"
#include "ui/glyphs.h"
#include "ui/ui_test_dialogs.h"

// Qt and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // Each line names a library whose leaked allocations LeakSanitizer is not to report; the
  // sanitizer reads this string at start-up.
  return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:libgobject\nleak:libdbus\n";
}

namespace {

using uitest::HookDialog;


class UiQt : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 1 overwrites any value inherited from the shell, so Qt picks the offscreen platform
    // whenever it starts after this point and no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CACHE_HOME", "qt-cache", 1);  // fontconfig's cache stays in the build folder
    // and so does Qt's runtime folder, which is /tmp/runtime-<user> where
    // the session names none.
    if (!getenv("XDG_RUNTIME_DIR")) {
      // absolute() resolves against the working folder, so the runtime folder lands beside the
      // cache folder set above. create_directory returns false and leaves the folder as it is when
      // an earlier test already made it.
      const std::string runtime = std::filesystem::absolute("qt-runtime").string();
      std::filesystem::create_directory(runtime);
      // owner_all gives mode 0700, the permissions Qt expects on its runtime folder.
      std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // Every ui call in the test body goes through this backend until TearDown sets it back to
    // null.
    ui::SetBackend(&ui::QtBackendInstance());
  }
  void TearDown() override { ui::SetBackend(nullptr); }

  // Finds the visible window of the dialog whose template id is `id`, by its object name
  // dialog-<id>. It returns null until the backend has shown that window, which is what Poll steps
  // wait for.
  static QDialog* Window(int id) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QString("dialog-%1").arg(id) && w->isVisible()) return static_cast<QDialog*>(w);
    }
    return nullptr;
  }
  // Runs `step` in the dialog's event loop every 10 ms until it returns true;
  // a guard ends the dialog after 20 s so that a fault cannot hang the test.
  static void Poll(ui::Dialog& dialog, std::function<bool()> step) {
    // Parented to the application object so the timer outlives this call; deleteLater frees it
    // once a step succeeds or the guard fires.
    auto* timer = new QTimer(QApplication::instance());
    // The lambda is not mutable, so a plain captured int could not be incremented; the tick count
    // lives in a shared int that every copy of the lambda sees.
    auto started = std::make_shared<int>(0);
    // The dialog is held by reference and must stay alive while the timer is running.
    QObject::connect(timer, &QTimer::timeout, [timer, step, started, &dialog] {
      if (step()) {
        timer->deleteLater();
      } else if (++*started > 2000) {
        ADD_FAILURE() << "gave up waiting";
        timer->deleteLater();
        dialog.EndDialog(-2);
      }
    });
    // A QTimer fires only while an event loop runs, so the first step comes from inside DoModal.
    timer->start(10);
  }
  // sendEvent delivers the key press synchronously and with no release event, so the widget has
  // handled the key before Key returns.
  static void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
  }
};

// Opens the page with FillPage's contents and checks texts, selections, check states, the hidden
// button, layout and progress colours in the Qt widgets. Then Return, Enter and Escape must
// neither close the page nor reach OnCommand, while the close box cancels exactly once.
TEST_F(UiQt, TemplateOpensWithItsControlsAndTexts) {
  HookDialog page(uitest::PageTemplate());
  std::vector<int> commands;
  page.onInit = uitest::FillPage;
  page.onCommand = [&](HookDialog&, int id, int) {
    commands.push_back(id);
    return false;
  };
  Poll(page, [&] {
    QDialog* w = Window(142);
    if (!w) return false;
    EXPECT_EQ(w->windowTitle(), "Install driver");
    // Control ids are the object names, so the template's IDOK button is found as "1" and IDCANCEL
    // as "2".
    EXPECT_EQ(w->findChild<QPushButton*>("1")->text(), "Next >");
    EXPECT_EQ(w->findChild<QPushButton*>("2")->text(), "Cancel");
    EXPECT_EQ(w->findChild<QGroupBox*>("1056")->title(), "Please select the language of setup wizard");
    EXPECT_EQ(w->findChild<QLabel*>("1040")->text(), "A text that may wrap over two lines of the page");
    auto* combo = w->findChild<QComboBox*>("1026");
    EXPECT_EQ(combo->count(), 4);
    // FillPage selected index 3.
    EXPECT_EQ(combo->currentText(), "Traditional Chinese");
    EXPECT_TRUE(w->findChild<QRadioButton*>("1024")->isChecked());
    EXPECT_FALSE(w->findChild<QRadioButton*>("1023")->isChecked());
    // CF_HIDDEN in the template keeps button 1011 hidden.
    EXPECT_TRUE(w->findChild<QPushButton*>("1011")->isHidden());
    auto* list = w->findChild<QTreeWidget*>("1038");
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(1), "Total space(G)");
    // FillPage checks row 1 only.
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);

    // Dialog units follow the font: 283 by 168 units are more than 283 by
    // 168 pixels for any legible 9-point font, and buttons keep their places.
    EXPECT_GT(w->width(), 283);
    EXPECT_GT(w->height(), 168);
    QWidget* next = w->findChild<QPushButton*>("1");
    // Next sits at x 170 and Cancel at x 226 in the template; after scaling to pixels, Next's
    // right edge must still be left of Cancel's left edge.
    EXPECT_LT(next->geometry().right(), w->findChild<QPushButton*>("2")->geometry().left());

    // The bar is filled to the half in green, the rest white.
    QWidget* bar = w->findChild<QWidget*>("1013");
    // Pixels 1 and width - 2 keep clear of the edge columns. FillPage set the range to 0..200 and
    // the position to 100, so the left end shows the bar colour and the right end the background.
    QImage image = bar->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(1, 0)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(image.pixel(image.width() - 2, 0)), QColor(255, 255, 255));
    // ItemClientWidth gives the Qt widget's width in pixels, not the 255 template units.
    EXPECT_EQ(page.ItemClientWidth(1013), bar->width());

    // A picture of the page for a person to look at.
    EXPECT_TRUE(w->grab().save("ui_page_dialog.png"));

    Key(w, Qt::Key_Return);
    Key(w, Qt::Key_Escape);
    // The keys also go to a child button and to the combo, not only to the window.
    Key(next, Qt::Key_Enter);
    Key(combo, Qt::Key_Escape);
    EXPECT_TRUE(page.IsOpen()) << "Enter and Escape are swallowed";
    EXPECT_TRUE(commands.empty());
    w->close();  // the close box
    return true;
  });
  // The close box goes through OnCancel, counted once, and DoModal returns IDCANCEL. OnCommand
  // sees only IDCANCEL and none of the keys.
  EXPECT_EQ(page.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(page.cancels, 1);
  EXPECT_EQ(commands, std::vector<int>{ui::IDCANCEL});
}

// The family fontconfig names has every character asked for, and Qt draws
// them from it without a box; nothing is named for what no font has.
TEST_F(UiQt, FamilyCoveringATextHasItsGlyphs) {
  // covered tells whether FamilyCovering is expected to name a family for the text.
  struct Case {
    std::u32string text;
    bool covered;
  } cases[] = {
      {U"Não instalar o driver", true},
      {U"\u8bf7\u9009\u62e9\u5b89\u88c5\u8bed\u8a00", true},  // Simplified Chinese
      {U"\u8acb\u9078\u64c7\u5b89\u88dd\u8a9e\u8a00", true},  // Traditional Chinese
      {U"Free space(G) \u53ef\u7528\u7a7a\u95f4", true},
      {U"\U0010FFFD", false},  // private use: no font has it
      {U"", false},
  };
  for (const Case& c : cases) {
    // fromUcs4 takes UTF-32 code points, so Qt gets the same characters that FamilyCovering was
    // given.
    const QString text = QString::fromUcs4(c.text.data(), static_cast<qsizetype>(c.text.size()));
    // Tahoma is the preferred family. An empty result means no family was found, and that includes
    // the empty text.
    const std::string family = ui::FamilyCovering(c.text, "Tahoma");
    EXPECT_EQ(!family.empty(), c.covered) << text.toStdString() << ": " << family;
    if (family.empty()) continue;
    QFont font(QString::fromStdString(family));
    font.setPointSize(9);
    // Boxes counts glyph 0 after Qt's own fallback, so 0 means the named family together with its
    // fallbacks shows every character.
    EXPECT_EQ(uitest::Boxes(font, text), 0) << text.toStdString() << " in " << family;
  }
  // Control case: a Boxes that always returned 0 would let every check above pass.
  EXPECT_GT(uitest::Boxes(QFont("Tahoma"), QString::fromUcs4(U"\U0010FFFD", 1)), 0) << "the box detector sees nothing";
}

// A page whose texts the template's font cannot show takes a font behind it
// that can, also for a text set while the page is open.
TEST_F(UiQt, ChineseTextsAreDrawnWithoutBoxes) {
  HookDialog page(uitest::PageTemplate());
  page.onInit = [](HookDialog& d) {
    uitest::FillPage(d);
    // Set in OnInitDialog, before the window is shown.
    d.SetDlgItemText(1040, u"\u8bf7\u9009\u62e9\u5b89\u88c5\u5411\u5bfc\u7684\u8bed\u8a00");
  };
  bool changed = false;
  Poll(page, [&] {
    QDialog* w = Window(142);
    if (!w) return false;
    auto* label = w->findChild<QLabel*>("1040");
    // The first step checks the text set during init and changes the group title. Returning false
    // lets the backend handle the change before the next tick checks the new title.
    if (!changed) {
      EXPECT_EQ(uitest::Boxes(label->font(), label->text()), 0) << label->font().families().join(",").toStdString();
      page.SetDlgItemText(1056, u"\u8acb\u8f38\u5165\u5b89\u88dd\u8def\u5f91");  // new characters
      changed = true;
      return false;
    }
    auto* group = w->findChild<QGroupBox*>("1056");
    EXPECT_EQ(uitest::Boxes(group->font(), group->title()), 0) << group->title().toStdString();
    EXPECT_EQ(uitest::Boxes(label->font(), label->text()), 0);
    // The window font must list at least two families: the template's and one added behind it for
    // these characters.
    EXPECT_GE(w->font().families().size(), 2) << "no family behind the template's font";
    page.EndDialog(1);
    return true;
  });
  // The step ends the page with 1.
  EXPECT_EQ(page.DoModal(), 1);
}

TEST_F(UiQt, WidgetActionsReachTheDialog) {
  HookDialog page(uitest::PageTemplate());
  std::vector<std::pair<int, int>> commands;
  page.onInit = uitest::FillPage;
  page.onCommand = [&](HookDialog& d, int id, int code) {
    commands.emplace_back(id, code);
    // A handler changes the page while the click is being handled; click() is synchronous, so the
    // label already shows the text when the step checks it.
    if (id == 1008) d.SetDlgItemText(1040, u"Back was pressed");
    return false;
  };
  Poll(page, [&] {
    QDialog* w = Window(142);
    if (!w) return false;
    w->findChild<QPushButton*>("1008")->click();
    EXPECT_EQ(w->findChild<QLabel*>("1040")->text(), "Back was pressed");
    w->findChild<QRadioButton*>("1023")->click();
    EXPECT_EQ(page.IsDlgButtonChecked(1023), ui::BST_CHECKED);
    EXPECT_EQ(page.IsDlgButtonChecked(1024), ui::BST_UNCHECKED);
    EXPECT_FALSE(w->findChild<QRadioButton*>("1024")->isChecked());
    // 1020 starts its own CF_GROUP, so checking 1023 leaves it checked.
    EXPECT_TRUE(w->findChild<QRadioButton*>("1020")->isChecked()) << "another group";
    w->findChild<QCheckBox*>("1051")->click();
    EXPECT_EQ(page.IsDlgButtonChecked(1051), ui::BST_CHECKED);
    auto* combo = w->findChild<QComboBox*>("1026");
    combo->activated(1);  // what a user's pick emits
    EXPECT_EQ(page.ComboGetCurSel(1026), 1);
    // Checking a row from code gives no command, and the expected list below has no entry for
    // 1038.
    w->findChild<QTreeWidget*>("1038")->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(page.ListGetCheck(1038, 0));
    // IDOK goes to the default OnCommand, which ends the dialog with IDOK; the expected list shows
    // its code as 0, not BN_CLICKED.
    w->findChild<QPushButton*>("1")->click();
    return true;
  });
  EXPECT_EQ(page.DoModal(), ui::IDOK);
  std::vector<std::pair<int, int>> expected = {
      {1008, ui::BN_CLICKED}, {1023, ui::BN_CLICKED}, {1051, ui::BN_CLICKED}, {1026, ui::CBN_SELCHANGE}, {1, 0}};
  EXPECT_EQ(commands, expected);
}

TEST_F(UiQt, TimersTickTheDialog) {
  HookDialog page(uitest::PageTemplate(130));
  int ticks = 0;
  // A 3 ms period is asked for; only the number of ticks matters here.
  page.onInit = [](HookDialog& d) { d.SetTimer(10001, 3); };
  page.onTimer = [&](HookDialog& d, ui::UINT_PTR id) {
    // The fifth tick ends the dialog from inside the timer handler.
    if (++ticks == 5) d.EndDialog(ui::IDOK);
  };
  EXPECT_EQ(page.DoModal(), ui::IDOK);
  EXPECT_EQ(ticks, 5);
}

TEST_F(UiQt, MessageBoxFromAWorkerAppearsAndBlocksItUntilAnswered) {
  HookDialog window(uitest::PageTemplate(138));
  std::atomic<bool> returned{false};
  std::atomic<int> answer{0};
  std::thread worker;
  window.onInit = [&](HookDialog&) {
    // The worker starts inside OnInitDialog and calls MessageBox off the GUI thread. The box must
    // appear as a top-level widget in this thread's event loop while the worker's call stays
    // blocked.
    worker = std::thread([&] {
      answer = ui::MessageBox(nullptr, u"Extract setup files Failed!", u"setup", ui::MB_OK);
      returned = true;
    });
  };
  bool clicked = false;
  Poll(window, [&] {
    if (!clicked) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        EXPECT_EQ(box->text(), "Extract setup files Failed!");
        EXPECT_EQ(box->windowTitle(), "setup");
        EXPECT_FALSE(returned) << "the worker waits while the box is open";
        // Clicking Ok is what lets the worker's MessageBox call return.
        box->button(QMessageBox::Ok)->click();
        clicked = true;
      }
      return false;
    }
    // After the click, the step waits for the worker's call to return before ending, so answer is
    // set by the time DoModal returns.
    if (!returned) return false;
    window.EndDialog(ui::IDOK);
    return true;
  });
  EXPECT_EQ(window.DoModal(), ui::IDOK);
  // Joined after DoModal because the worker holds references to this function's locals.
  worker.join();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(answer, ui::IDOK);
}

// The folder chooser leaves no settings file of the toolkit in the user's
// configuration folder (nor anywhere else below the home folder).
TEST_F(UiQt, FolderChooserLeavesNoSettingsBehind) {
  // A fresh home folder lets the check below see every file the chooser writes.
  char pattern[] = "/tmp/qt-home-XXXXXX";
  const std::string home = ::mkdtemp(pattern);
  const std::string config = home + "/config";
  std::filesystem::create_directories(home + "/choose/this");
  std::map<std::string, std::string> saved;
  // The real values are saved so they can be put back at the end; a variable that was unset is
  // unset again.
  for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) {
    if (const char* value = getenv(v)) saved[v] = value;
  }
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  for (bool accept : {true, false}) {
    // Queued before ChooseFolder starts its modal loop. 50 ms later the loop is running and the
    // chooser is a visible top-level widget, which is then pointed at choose/this.
    QTimer::singleShot(50, [accept, home] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* chooser = qobject_cast<QFileDialog*>(w);
        if (!chooser || !chooser->isVisible()) continue;
        chooser->setDirectory(QString::fromStdString(home + "/choose"));
        chooser->selectFile("this");
        if (accept) {
          static_cast<QDialog*>(chooser)->accept();
        } else {
          chooser->reject();
        }
      }
    });
    std::u16string folder;
    // ChooseFolder returns true when the chooser is accepted and false when it is rejected.
    EXPECT_EQ(ui::CurrentBackend().ChooseFolder(nullptr, u"Browse", 0, &folder), accept);
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    // rfind(prefix, 0) == 0 is a prefix test. Anything outside choose was written by the toolkit.
    if (entry.path().string().rfind(home + "/choose", 0) != 0) left.push_back(entry.path().string());
  }
  // gtest builds the streamed message only on failure, so front() is read only when the list is
  // not empty.
  EXPECT_TRUE(left.empty()) << left.front();
  for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) {
    if (saved.count(v)) {
      setenv(v, saved[v].c_str(), 1);
    } else {
      unsetenv(v);
    }
  }
  // Removes the temporary home folder after the environment has been restored.
  std::filesystem::remove_all(home);
}

}  // namespace
