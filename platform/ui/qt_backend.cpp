/*
 * Shows Dialog objects with Qt widgets, and answers message boxes and folder choices through Qt.
 * RunModal pairs a dialog with a QtWindow and a local event loop: BeginModal makes the control
 * states, Build makes one widget per control in the same order, and the loop runs until the
 * dialog's Ended notice quits it. That shared index carries data both ways: widget signals become
 * the dialog's input calls, and the dialog's change notices make Sync copy its state back into the
 * widgets. Layout is in dialog units scaled by the font's base units and by a widening factor that
 * grows when texts do not fit.
 */
#include "ui/qt_backend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "ui/font_cover.h"

namespace ui {
namespace {

// The length is passed explicitly, so no terminator is needed and embedded nulls are kept.
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string U(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}
// Red is in the low byte, then green, then blue, as RGB packs them; RGB(255, 128, 0) is 0x0080FF
// and comes back as QColor(255, 128, 0).
QColor Color(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A progress bar with a text centred over it, drawn in one colour over the
// filled part and in another over the rest.
class TextProgress : public QWidget {
 public:
  explicit TextProgress(QWidget* parent) : QWidget(parent) {}
  // Holds a pointer to the dialog's control state, not a copy; Sync passes it again at each
  // change, and painting reads the state as it is then.
  void SetState(const ControlState* state) {
    state_ = state;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // An empty or reversed range draws nothing, which also keeps the division below from dividing
    // by zero.
    if (!state_ || state_->lower >= state_->upper) return;
    double fraction = static_cast<double>(state_->position - state_->lower) / (state_->upper - state_->lower);
    QRect r = rect();
    // The fill ends at the position's share of the width: for range 0..200, position 50 on a
    // 120-pixel bar, fraction is 0.25 and the split lies 30 pixels from the left.
    int split = r.left() + static_cast<int>(r.width() * fraction);
    QRect bar(r.left(), r.top(), split - r.left(), r.height()), rest(split, r.top(), r.right() + 1 - split, r.height());
    QPainter p(this);
    p.fillRect(bar, Color(state_->bar));
    p.fillRect(rest, Color(state_->background));
    if (!state_->showLabel) return;
    // Without a text of its own, the label is the percentage, truncated: a fraction of 0.256 shows
    // 25%.
    QString label = state_->text.empty() ? QString("%1%").arg(static_cast<int>(fraction * 100)) : Q(state_->text);
    // The label is drawn twice over the whole rect, each time clipped to one part, so a letter
    // that crosses the split changes colour there.
    p.setClipRect(bar);
    p.setPen(Color(state_->labelOnBar));
    p.drawText(r, Qt::AlignCenter, label);
    p.setClipRect(rest);
    p.setPen(Color(state_->labelOnBackground));
    p.drawText(r, Qt::AlignCenter, label);
  }

 private:
  const ControlState* state_ = nullptr;
};

// The main and keypad Enter keys give VK_RETURN and Escape gives VK_ESCAPE; any other key gives 0,
// which keyPressEvent hands on to Qt.
int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    default: return 0;
  }
}

// The Qt window of one showing. widgets_[i] always belongs to the dialog's Controls()[i], and
// every index passed in or out follows that order.
class QtWindow : public QDialog, public Window {
 public:
  QtWindow(Dialog& dialog, QEventLoop& loop) : dialog_(dialog), loop_(loop) {
    const DialogTemplate& t = dialog.Template();
    setObjectName(QString("dialog-%1").arg(t.id));
    family_ = Q(t.fontName);
    QFont font(family_);
    font.setPointSize(t.fontPointSize);
    setFont(font);
    QFontMetrics metrics(font);
    // The horizontal base unit is half the average width of the 52 letters, rounded up. An advance
    // of 364 pixels gives 364 / 26 = 14, then (14 + 1) / 2 = 7. The vertical unit is the font's
    // line height.
    baseX_ = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    baseY_ = metrics.height();
    // CustomizeWindowHint shows only the hints added below, so a title, close box or minimize box
    // appears only when the template's style asks for it; without a caption the window has no
    // frame.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (t.style & DS_CAPTION) flags |= Qt::WindowTitleHint;
    if (t.style & DS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & DS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (!(t.style & DS_CAPTION)) flags |= Qt::FramelessWindowHint;
    setWindowFlags(flags);
    // Input to the program's other windows is blocked while RunModal's local loop runs.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(X(t.cx), Y(t.cy));
  }

  // Gives the dialog a second family when its own has no glyphs for some of
  // a control's texts (the Chinese pages, say), and makes its vertical unit
  // the taller font's height; fontconfig is asked again only when a text
  // brings characters not seen before. True when the dialog's font changed.
  bool Cover(const ControlState& c) {
    // Only characters beyond ASCII are collected; when none of them is new, the earlier answer
    // still holds and fontconfig is not asked.
    bool added = false;
    auto see = [&](const std::u16string& text) {
      for (char32_t ch : Q(text).toUcs4())
        if (ch >= 0x80 && seen_.insert(ch).second) added = true;
    };
    see(c.text);
    for (const std::u16string& item : c.items) see(item);
    for (const ListColumn& column : c.columns) see(column.text);
    for (const ListRow& row : c.rows)
      for (const std::u16string& cell : row.cells) see(cell);
    if (!added) return false;
    // Every character seen so far is asked for, not only this control's, so one second family
    // serves the whole dialog; getting the same family as before changes nothing.
    const std::string family = FamilyCovering(std::u32string(seen_.begin(), seen_.end()), family_.toStdString());
    if (family.empty() || family == cover_) return false;
    cover_ = family;
    QFont f = font();
    // The template's family stays first; Qt takes the glyphs it lacks from the covering family.
    f.setFamilies({family_, QString::fromStdString(family)});
    setFont(f);
    // Lines are as tall as the taller of the two fonts.
    QFont behind(QString::fromStdString(family));
    behind.setPointSize(f.pointSize());
    // The line height only grows, so positions already given never shrink.
    baseY_ = std::max(baseY_, QFontMetrics(behind).height());
    // During Build no widget exists yet, and Build places them itself afterwards.
    if (!widgets_.empty()) Place();
    return true;
  }

  // Lays the controls out at the current horizontal unit.
  void Place() {
    const std::vector<ControlState>& controls = dialog_.Controls();
    for (size_t i = 0; i < widgets_.size(); ++i) {
      const Rect& r = controls[i].tmpl.rect;
      QWidget* w = widgets_[i];
      // A combo box takes the height Qt prefers for it, not the template's height.
      int height = controls[i].tmpl.kind == ControlKind::ComboBox ? w->sizeHint().height() : Y(r.cy);
      w->setGeometry(X(r.x), Y(r.y), X(r.cx), height);
    }
    // The window's size follows the unit too, since widen_ may have grown.
    setFixedSize(X(dialog_.Template().cx), Y(dialog_.Template().cy));
  }

  // Builds the widgets for the dialog's controls (after BeginModal made them).
  void Build() {
    const std::vector<ControlState>& controls = dialog_.Controls();
    // All texts are scanned before any widget exists, so the fonts are settled first and nothing
    // is placed twice.
    for (const ControlState& c : controls) Cover(c);
    for (size_t i = 0; i < controls.size(); ++i) {
      const ControlState& c = controls[i];
      QWidget* w = Make(c);
      w->setObjectName(QString::number(c.tmpl.id));
      widgets_.push_back(w);
    }
    Place();
    // Syncing after Place matters: elided paths and fitted list columns depend on the widths just
    // set, and Fit then measures the texts against them.
    for (size_t i = 0; i < controls.size(); ++i) Sync(static_cast<int>(i));
    Fit();
    TitleChanged();
    TimersChanged();
    if (dialog_.Template().style & DS_CENTER) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // DS_CENTER centres the window on the primary screen's available area.
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
      }
    }
  }

  void ControlChanged(int index) override {
    // Indexes beyond the widgets are ignored; this covers changes made during OnInitDialog, before
    // Build, which reads the whole state afterwards anyway.
    if (static_cast<size_t>(index) >= widgets_.size()) return;
    const bool refont = Cover(dialog_.Controls()[static_cast<size_t>(index)]);
    Sync(index);
    double before = widen_;
    Fit();
    // A wider unit moves every control and a new font changes every text's width, so all controls
    // are synced again, not only the changed one.
    if (widen_ != before || refont) {
      for (size_t i = 0; i < widgets_.size(); ++i) Sync(static_cast<int>(i));  // paths and columns anew
    }
  }
  void TitleChanged() override { setWindowTitle(Q(dialog_.GetWindowText())); }
  void VisibilityChanged() override { setVisible(dialog_.IsWindowVisible()); }
  // Only stops the local loop; RunModal then hides the window and calls EndModal.
  void Ended() override { loop_.quit(); }
  int ControlWidth(int index) const override {
    return static_cast<size_t>(index) < widgets_.size() ? widgets_[static_cast<size_t>(index)]->width() : 0;
  }
  // Mirrors the dialog's timers with QTimers. Ids gone from the dialog's map lose their QTimer,
  // and a new id gets one whose timeouts come back as Tick. A changed serial, which each SetTimer
  // brings, restarts the timer, so setting a timer again with the same period still restarts its
  // count.
  void TimersChanged() override {
    const auto& timers = dialog_.Timers();
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (timers.count(it->first)) {
        ++it;
      } else {
        delete it->second.first;
        it = timers_.erase(it);
      }
    }
    for (const auto& [id, timer] : timers) {
      auto& entry = timers_[id];
      if (!entry.first) {
        entry.first = new QTimer(this);
        UINT_PTR timerId = id;
        // The id is copied into the lambda, so the connection keeps no reference into either map.
        connect(entry.first, &QTimer::timeout, this, [this, timerId] { dialog_.Tick(timerId); });
      }
      if (entry.second != timer.serial) {
        entry.second = timer.serial;
        entry.first->start(static_cast<int>(timer.period));
      }
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    int key = VirtualKey(event->key());
    // Only keys the dialog swallows stop here.
    if (key && dialog_.Key(key)) {
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);  // not QDialog's: it would press buttons and reject
  }
  // The window never closes itself: the close box becomes Close, and so OnCommand(IDCANCEL), and
  // only EndDialog ends the showing.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    dialog_.Close();
  }
  // Anything that would reject the QDialog goes to Close as well, and accept does nothing, so Qt's
  // own dialog ending is never used.
  void reject() override { dialog_.Close(); }
  void accept() override {}

 private:
  // Dialog units to pixels: a quarter of the base unit, scaled by widen_ and rounded. 50 units at
  // base 7 and widen 1 give (350 + 2) / 4 = 88 pixels.
  int X(int units) const { return static_cast<int>((units * baseX_ * widen_ + 2) / 4); }

  // How much wider than its unit width a control must be for its whole text
  // (1 when it fits): a button's label beside its indicator or within its
  // frame, a group box's title, a word-wrapped static's lines in its height.
  double Overflow(QWidget* w) const {
    const int width = w->width();
    if (width <= 0) return 1;
    QFontMetrics metrics(w->font());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      QStyleOptionButton option;
      option.initFrom(b);
      option.text = b->text();
      QStyle::SubElement label = qobject_cast<QRadioButton*>(w)  ? QStyle::SE_RadioButtonContents
                                 : qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents
                                                               : QStyle::SE_PushButtonContents;
      // The style's contents rect shows how much of the width the indicator and frame take. With a
      // 100-pixel check box whose contents are 80 wide, a 96-pixel text needs (96 + 20) / 100 =
      // 1.16.
      int frame = width - style()->subElementRect(label, &option, w).width();
      return static_cast<double>(metrics.horizontalAdvance(b->text()) + frame) / width;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      // A group box's title needs its own width plus two average characters.
      return static_cast<double>(metrics.horizontalAdvance(g->title()) + 2 * metrics.averageCharWidth()) / width;
    }
    auto* l = qobject_cast<QLabel*>(w);
    if (!l || l->text().isEmpty() || !l->wordWrap()) return 1;
    double factor = 1;
    // A word-wrapped label is tried at widths growing by 5% until the wrapped text fits the
    // label's fixed height. The first factor that fits is returned, 1 when the text fits already,
    // and the trials stop after passing three times the width.
    for (; factor < 3; factor *= 1.05) {
      QRect room(0, 0, static_cast<int>(width * factor), l->height());
      QRect needed = metrics.boundingRect(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, l->text());
      if (needed.width() <= room.width() && needed.height() <= room.height()) break;
    }
    return factor;
  }

  // Widens the dialog's unit until every text fits its control (never
  // narrows it again, so a page does not jump while its texts change).
  void Fit() {
    double factor = 1;
    // The widest need decides; a need within 0.1% of fitting is taken as fitting.
    for (QWidget* w : widgets_) factor = std::max(factor, Overflow(w));
    if (factor <= 1.001) return;
    // Needs are measured at widths that already include widen_, so the factor multiplies it, plus
    // 1%, capped at 3: widen 1 and a need of 1.16 give 1.1716.
    widen_ = std::min(widen_ * factor * 1.01, 3.0);
    Place();
  }

  // A read-only path that does not fit is shown elided in its middle; the
  // control's value keeps it whole, and so does its tooltip.
  static void ShowPath(QLineEdit* e, const QString& text) {
    e->setToolTip(text);
    // The room is the contents width less two average characters; a negative room counts as 0.
    const int room = e->contentsRect().width() - 2 * e->fontMetrics().averageCharWidth();
    e->setText(e->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(room, 0)));
    // The cursor goes to the start, so the beginning of the text shows.
    e->setCursorPosition(0);
  }
  int Y(int units) const { return (units * baseY_ + 4) / 8; }

  // Creates the widget for a control's kind; its text and state come later from Sync. Each widget
  // is a child of the window, so deleting the window deletes them all.
  QWidget* Make(const ControlState& c) {
    const int id = c.tmpl.id;
    switch (c.tmpl.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefPushButton: {
        auto* b = new QPushButton(this);
        // No button becomes default, so Enter never presses one.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, id] { dialog_.Click(id); });
        return b;
      }
      case ControlKind::RadioButton: {
        auto* b = new QRadioButton(this);
        b->setAutoExclusive(false);  // the dialog keeps the groups
        connect(b, &QRadioButton::clicked, this, [this, id] { dialog_.Click(id); });
        return b;
      }
      case ControlKind::CheckBox: {
        auto* b = new QCheckBox(this);
        connect(b, &QCheckBox::clicked, this, [this, id] { dialog_.Click(id); });
        return b;
      }
      case ControlKind::GroupBox: return new QGroupBox(this);
      case ControlKind::Static: {
        auto* l = new QLabel(this);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
      }
      case ControlKind::Picture: {
        auto* l = new QLabel(this);
        l->setScaledContents(true);  // drawn for the template's font, shown in the control's rect
        return l;
      }
      case ControlKind::Edit: return new QLineEdit(this);
      case ControlKind::ComboBox: {
        auto* box = new QComboBox(this);
        // activated fires only for the user's pick, not for setCurrentIndex.
        connect(box, QOverload<int>::of(&QComboBox::activated), this,
                [this, id](int index) { dialog_.SelectComboItem(id, index); });
        return box;
      }
      case ControlKind::ListView: {
        auto* list = new QTreeWidget(this);
        list->setRootIsDecorated(false);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        // itemChanged fires for any change to a row; only column 0 carries the check box, so only
        // that reaches CheckListItem.
        connect(list, &QTreeWidget::itemChanged, this, [this, id, list](QTreeWidgetItem* item, int column) {
          if (column == 0) {
            dialog_.CheckListItem(id, list->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
          }
        });
        return list;
      }
      case ControlKind::Progress: return new TextProgress(this);
    }
    // A kind without its own case gets a plain widget, so widgets_ keeps one entry per control.
    return new QWidget(this);
  }

  void Sync(int index) {
    const ControlState& c = dialog_.Controls()[static_cast<size_t>(index)];
    QWidget* w = widgets_[static_cast<size_t>(index)];
    // Signals are blocked while the state is written, so these writes never come back as user
    // input.
    QSignalBlocker block(w);
    w->setEnabled(c.enabled);
    w->setVisible(c.visible);
    QString text = Q(c.text);
    switch (c.tmpl.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefPushButton: static_cast<QPushButton*>(w)->setText(text); break;
      case ControlKind::RadioButton:
      case ControlKind::CheckBox: {
        auto* b = static_cast<QAbstractButton*>(w);
        b->setText(text);
        b->setChecked(c.check == BST_CHECKED);
        break;
      }
      case ControlKind::GroupBox: static_cast<QGroupBox*>(w)->setTitle(text); break;
      case ControlKind::Static: static_cast<QLabel*>(w)->setText(text); break;
      case ControlKind::Picture: {
        // The Picture's text is loaded as an image file; an image that does not load leaves the
        // label as it was.
        QPixmap picture(text);
        if (!picture.isNull()) static_cast<QLabel*>(w)->setPixmap(picture);
        break;
      }
      case ControlKind::Edit: {
        auto* e = static_cast<QLineEdit*>(w);
        e->setReadOnly(c.tmpl.flags & CF_READONLY);
        if (e->isReadOnly()) {
          ShowPath(e, text);
        } else {
          e->setText(text);
        }
        break;
      }
      case ControlKind::ComboBox: {
        auto* box = static_cast<QComboBox*>(w);
        // The items are rebuilt in full; a selection of -1 leaves no current item.
        box->clear();
        for (const std::u16string& item : c.items) box->addItem(Q(item));
        box->setCurrentIndex(c.selection);
        break;
      }
      case ControlKind::ListView: {
        auto* list = static_cast<QTreeWidget*>(w);
        QStringList headers;
        for (const ListColumn& column : c.columns) headers << Q(column.text);
        // At least one column exists even when none is given, so the rows' first cells can show.
        list->setColumnCount(std::max(1, static_cast<int>(c.columns.size())));
        list->setHeaderLabels(headers);
        list->setHeaderHidden(c.columns.empty());
        FitColumns(list, c.columns);
        // Rows are rebuilt in full at each sync, with check boxes only while the list has them on.
        list->clear();
        for (const ListRow& row : c.rows) {
          auto* item = new QTreeWidgetItem(list);
          for (size_t i = 0; i < row.cells.size(); ++i) item->setText(static_cast<int>(i), Q(row.cells[i]));
          if (c.checkBoxes) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
          }
        }
        break;
      }
      case ControlKind::Progress: {
        auto* bar = static_cast<TextProgress*>(w);
        bar->SetState(&c);
        // repaint draws at once, not when the event loop next runs.
        bar->repaint();
        break;
      }
    }
  }

  // The columns at their given widths, unless a header does not fit its
  // column or the columns do not fit the list: then each gets its header's
  // width and a share of what is left in proportion to its given width.
  static void FitColumns(QTreeWidget* list, const std::vector<ListColumn>& columns) {
    // A header needs its text plus twice the style's header margin and 2 pixels. For example, with
    // a room of 300, given widths 100 and 100 and needs of 150 and 60, the first is cut; spare is
    // 300 - 210 = 90, so the widths become 150 + 45 = 195 and 60 + 45 = 105.
    const QFontMetrics metrics(list->header()->font());
    const int margin = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header()) + 2;
    std::vector<int> needed;
    int neededSum = 0, givenSum = 0;
    bool cut = false;
    for (const ListColumn& column : columns) {
      needed.push_back(metrics.horizontalAdvance(Q(column.text)) + margin);
      neededSum += needed.back();
      givenSum += column.width;
      cut = cut || column.width < needed.back();
    }
    const int room = list->contentsRect().width();
    cut = cut || givenSum > room;
    const int spare = std::max(0, room - neededSum);
    for (size_t i = 0; i < columns.size(); ++i) {
      int width = columns[i].width;
      if (cut) width = needed[i] + (givenSum > 0 ? spare * columns[i].width / givenSum : 0);
      list->setColumnWidth(static_cast<int>(i), width);
    }
  }

  Dialog& dialog_;
  QEventLoop& loop_;
  int baseX_ = 7, baseY_ = 15;
  QString family_;             // the template's font
  std::string cover_;          // the family behind it for glyphs it lacks, "" when none
  std::set<char32_t> seen_;    // the texts' characters beyond ASCII so far
  double widen_ = 1;  // the horizontal unit's growth for texts wider than the font's average
  std::vector<QWidget*> widgets_;
  // For each timer id, the QTimer and the serial it was last started for.
  std::map<UINT_PTR, std::pair<QTimer*, uint64_t>> timers_;
};

class QtBackend : public Backend {
 public:
  // Creates the process's QApplication when none exists. With no display named in the environment,
  // Qt's offscreen platform is chosen, unless QT_QPA_PLATFORM is already set.
  QtBackend() {
    if (!QApplication::instance()) {
      if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
      }
      // QApplication keeps references to argc and argv, so they are static.
      static int argc = 1;
      static char name[] = "qzdvr";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives as long as the process
    }
  }

  // Order matters: BeginModal makes the control states and runs OnInitDialog before Build makes
  // widgets from them. If OnInitDialog has ended the dialog already, the window is neither shown
  // nor looped. EndModal runs OnDestroy while the window is still attached; only then is it
  // deleted.
  INT_PTR RunModal(Dialog& dialog) override {
    QEventLoop loop;
    auto* window = new QtWindow(dialog, loop);
    dialog.BeginModal(window);
    window->Build();
    if (!dialog.Ended()) {
      window->VisibilityChanged();
      loop.exec();
    }
    window->hide();
    INT_PTR result = dialog.EndModal();
    delete window;
    return result;
  }

  int ShowMessageBox(Dialog* owner, const std::u16string& text, const std::u16string& caption,
                     UINT type) override {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The icon sits in bits 4 to 7 of the type and the buttons in bits 0 to 3; other values give
    // no icon or just OK.
    switch (type & 0xF0) {
      case MB_ICONERROR: icon = QMessageBox::Critical; break;
      case MB_ICONQUESTION: icon = QMessageBox::Question; break;
      case MB_ICONWARNING: icon = QMessageBox::Warning; break;
      case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((type & 0xF) == MB_OKCANCEL) buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if ((type & 0xF) == MB_YESNO) buttons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(icon, Q(caption), Q(text), buttons, QApplication::activeWindow());
    box.setObjectName("messagebox");
    switch (box.exec()) {
      case QMessageBox::Ok: return IDOK;
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      // Any other end, Cancel included, counts as IDCANCEL.
      default: return IDCANCEL;
    }
  }

  bool ChooseFolder(Dialog* owner, const std::u16string& title, UINT flags, std::u16string* folder) override {
    // The chooser keeps its history and view in the toolkit's settings file
    // in the user's configuration folder. Nothing of this program belongs
    // there: those settings go to a folder of their own, removed after the
    // chooser (declared first, so it goes last).
    QTemporaryDir settings;
    if (settings.isValid()) {
      QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
      QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    }
    QFileDialog chooser(QApplication::activeWindow(), Q(title));
    chooser.setObjectName("folderchooser");
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    // ReadOnly keeps the chooser from making new folders.
    if (flags & BIF_NONEWFOLDERBUTTON) chooser.setOption(QFileDialog::ReadOnly);
    // A cancel or an empty selection gives false and leaves *folder untouched; a null folder
    // pointer is accepted.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
    if (folder) *folder = U(chooser.selectedFiles().first());
    return true;
  }

  void RunOnUiThread(const std::function<void()>& task) override {
    if (IsUiThread()) {
      task();
      return;
    }
    // The task is queued to the application object's thread and the caller waits until it has run,
    // so the task, captured by reference, is still alive when it runs.
    QMetaObject::invokeMethod(QApplication::instance(), [&task] { task(); }, Qt::BlockingQueuedConnection);
  }

  bool IsUiThread() const override { return QThread::currentThread() == QApplication::instance()->thread(); }
};

}  // namespace

// One backend for the process, made at first use; its constructor creates the QApplication.
Backend& QtBackendInstance() {
  static QtBackend* backend = new QtBackend();  // lives as long as the process
  return *backend;
}

}  // namespace ui
