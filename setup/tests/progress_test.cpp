/*
 * Tests the text progress control in two ways. Under the scripted backend, a table of steps drives
 * one bar, and after each call the test checks the repaints the backend has counted, then the
 * label text and how it is copied out. Under the Qt backend in offscreen mode, a live dialog is
 * grabbed as an image and its pixels are checked for the label's two colours. BarDialog binds the
 * control to item 1013 only in OnInitDialog and then runs an optional hook, so any setup that
 * needs a live window goes into onInit. Each test scripts or sets a backend before DoModal.
 */
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "TextProgressCtrl.h"
#include "setup_test_support.h"
#include "ui/qt_backend.h"

// Qt and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // One pattern per line, each prefixed "leak:", so LeakSanitizer ignores leaks whose stacks pass
  // through these shared libraries.
  return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:libgobject\nleak:libdbus\n";
}

namespace setuptest {
namespace {

using ui::Action;
using Progress = SetupRoot;

// A page with one bar 1013 of 400/7 dialog units: 100 pixels in the
// scripted backend.
ui::DialogTemplate BarPage() {
  ui::DialogTemplate t{500, 100, 20};
  // The first test expects this control's client width to be 99 pixels, and every filled width in
  // its steps is derived from that.
  t.controls = {{1013, ui::ControlKind::Progress, u"", {0, 0, 57, 13}}};
  return t;
}

class BarDialog : public ui::Dialog {
 public:
  BarDialog() : ui::Dialog(BarPage()) {}
  BOOL OnInitDialog() override {
    // The bar can be bound only once the dialog's window exists; onInit runs after binding, so a
    // hook can style and label the bound bar.
    bar.SubclassItem(this, 1013);
    if (onInit) onInit(*this);
    return TRUE;
  }
  CTextProgressCtrl bar;
  std::function<void(BarDialog&)> onInit;
};

// Repaints that the scripted backend recorded for control 1013 show whether a call invalidated the
// bar.
int Redraws(ui::Dialog& d) { return d.Control(1013)->redraws; }

TEST_F(Progress, RepaintsOnlyWhenTheFilledWidthChanges) {
  // A control bound to no window gives -1 from SetPos and keeps position 0.
  CTextProgressCtrl unbound;
  EXPECT_EQ(unbound.SetPos(5), -1);
  EXPECT_EQ(unbound.GetPos(), 0) << "nothing changes without a window";

  struct Step {
    const char* what;
    std::function<int(CTextProgressCtrl&)> act;
    int result;       // what the call gives (-2: not checked)
    int redraws;      // repaints so far
  };
  // Redraw counts are cumulative. SetPos gives the previous position: 0, then 0, StepIt gives 1,
  // then 3. With width 99 over 0..200, only the steps that change the filled width (to 1) or
  // follow OnSize add a repaint.
  std::vector<Step> steps = {
      {"first position draws (width -1 before)", [](CTextProgressCtrl& b) { return b.SetPos(0); }, 0, 1},
      {"0 and 1 of 0..200 give width 0", [](CTextProgressCtrl& b) { return b.SetPos(1); }, 0, 1},
      {"3 gives width 1", [](CTextProgressCtrl& b) { b.SetStep(2); return b.StepIt(); }, 1, 2},
      {"WM_SIZE forces the next repaint", [](CTextProgressCtrl& b) { b.OnSize(); return b.SetPos(3); }, 3, 3},
      {"same text twice invalidates once",
       [](CTextProgressCtrl& b) { b.OnSetText(u"abc"); b.OnSetText(u"abc"); return -2; }, -2, 4},
      {"hiding the label invalidates", [](CTextProgressCtrl& b) { b.SetShowText(0); b.SetShowText(0); return -2; },
       -2, 5},
      {"upper <= lower gives width 0",
       [](CTextProgressCtrl& b) { b.SetRange(10, 10); return b.FilledWidth(100); }, 0, 5},
  };
  ui::ScriptedBackend& backend = Script({Action::Look([&](ui::Dialog& d) {
                                           auto& bar = static_cast<BarDialog&>(d).bar;
                                           // Every filled width in the steps is derived from this
                                           // range, so it is set before them.
                                           bar.SetRange(0, 200);
                                           EXPECT_EQ(d.ItemClientWidth(1013), 99);
                                           for (const Step& s : steps) {
                                             int r = s.act(bar);
                                             if (s.result != -2) {
                                               EXPECT_EQ(r, s.result) << s.what;
                                             }
                                             EXPECT_EQ(Redraws(d), s.redraws) << s.what;
                                           }
                                           // The last step left a 10..10 range; the range is
                                           // restored and the text emptied so the label falls back
                                           // to a percentage: 100 of 0..200 is "50%".
                                           bar.SetRange(0, 200);
                                           bar.SetShowText(1);
                                           bar.OnSetText(u"");
                                           bar.SetPos(100);
                                           EXPECT_EQ(bar.DrawnText(), u"50%");
                                           EXPECT_EQ(d.Control(1013)->text, u"50%");
                                           EXPECT_EQ(d.Control(1013)->position, 100);
                                           // The buffer is prefilled so the test shows a
                                           // terminator is written: size 4 copies 3 characters,
                                           // "Ext", and returns 3, while size 0 copies nothing.
                                           WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
                                           bar.OnSetText(u"Extracting");
                                           EXPECT_EQ(bar.OnGetText(buffer, 4), 3);
                                           EXPECT_EQ(std::u16string(buffer), u"Ext");
                                           EXPECT_EQ(bar.OnGetText(buffer, 0), 0);
                                         }),
                                         Action::CloseBox()});
  BarDialog page;
  page.DoModal();
  EXPECT_TRUE(backend.Errors().empty());
}

TEST_F(Progress, LabelIsDrawnInTwoColoursOverTheTwoParts) {
  // Offscreen rendering needs no display; the cache folder is relative to the working directory.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CACHE_HOME", "qt-cache", 1);
  ui::SetBackend(&ui::QtBackendInstance());
  BarDialog page;
  page.onInit = [](BarDialog& d) {
    d.bar.ApplyPageStyle();
    d.bar.SetTextBkColour(ui::RGB(255, 0, 0));
    // Full-block glyphs fill their cells, so the sampled middle row meets solid label colour.
    d.bar.OnSetText(u"\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588");  // full blocks
  };
  int onBar = 0, onRest = 0;
  // The timer fires inside DoModal's event loop, finds the shown dialog by its object name, and
  // ends it with IDOK so DoModal returns.
  QTimer::singleShot(200, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "dialog-500" || !w->isVisible()) continue;
      page.bar.SetPos(100);  // the widgets have their sizes now
      QWidget* bar = w->findChild<QWidget*>("1013");
      QImage image = bar->grab().toImage();
      // Left of the split, red pixels are the label over the filled part; right of it, green label
      // pixels count only where the top row is still white background.
      int split = image.width() / 2, y = image.height() / 2;
      for (int x = 0; x < image.width(); ++x) {
        QColor c = image.pixelColor(x, y);
        if (x < split && c == QColor(255, 0, 0)) ++onBar;
        if (x >= split && c == QColor(0, 200, 0) && image.pixelColor(x, 0) == QColor(255, 255, 255)) ++onRest;
      }
      // The top row holds no text: green at the left is the fill, white at the right the unfilled
      // background.
      EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 200, 0));
      EXPECT_EQ(image.pixelColor(image.width() - 2, 0), QColor(255, 255, 255));
    }
    page.EndDialog(ui::IDOK);
  });
  page.DoModal();
  ui::SetBackend(nullptr);
  EXPECT_GT(onBar, 0) << "the label over the bar part is in the on-bar colour";
  EXPECT_GT(onRest, 0) << "the label over the rest is in the on-background colour";
}

}  // namespace
}  // namespace setuptest
