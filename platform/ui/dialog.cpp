/*
 * Models a modal dialog as plain state that a backend draws and drives. DoModal hands the dialog
 * to the current backend, whose RunModal calls BeginModal with its Window, runs until the dialog
 * ends, then calls EndModal. BeginModal builds one ControlState per template control. Each setter
 * afterwards updates that state and reports the control's index to the Window through Changed.
 * Click, SelectComboItem, CheckListItem, Close and Tick stand in for user input: they check that
 * the dialog is open and the control usable, then call the virtual hooks. Message boxes move to
 * the user-interface thread; the application name comes from SetAppName or the module's file name.
 */
#include "ui/dialog.h"

#include <algorithm>
#include <mutex>

#include "core/text.h"
#include "process/process.h"
#include "ui/backend.h"

namespace ui {
namespace {

std::mutex g_nameMutex;
// Guarded by g_nameMutex. Made on first use and never destroyed: load-time and exit-time callers
// find it whatever the order of initialisers and destructors.
std::u16string& AppNameSetting() {
  static auto* const name = new std::u16string;
  return *name;
}

// The control kinds Click accepts.
bool IsButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton || kind == ControlKind::RadioButton ||
         kind == ControlKind::CheckBox;
}

}  // namespace

// Only COLOR_HIGHLIGHT has its own colour; every other index returns white.
COLORREF GetSysColor(int index) {
  return index == COLOR_HIGHLIGHT ? RGB(0, 120, 215) : RGB(255, 255, 255);
}

// Only stores the template; controls exist from BeginModal until EndModal.
Dialog::Dialog(DialogTemplate tmpl) : tmpl_(std::move(tmpl)) {}
Dialog::~Dialog() = default;

INT_PTR Dialog::DoModal() {
  // Refuses a second modal run while this one is open.
  if (open_) return -1;
  return CurrentBackend().RunModal(*this);
}

void Dialog::EndDialog(INT_PTR result) {
  // Ignored before BeginModal and after EndModal.
  if (!open_) return;
  result_ = result;
  ended_ = true;
  // Tells the backend so its modal loop can stop; the result is returned later by EndModal.
  if (window_) window_->Ended();
}

BOOL Dialog::OnInitDialog() { return TRUE; }

// Only IDOK and IDCANCEL do anything by default; the notification code is ignored.
void Dialog::OnCommand(int id, int code) {
  if (id == IDOK) OnOK();
  if (id == IDCANCEL) OnCancel();
}

void Dialog::OnOK() { EndDialog(IDOK); }
void Dialog::OnCancel() { EndDialog(IDCANCEL); }
void Dialog::OnTimer(UINT_PTR id) {}
void Dialog::OnDestroy() {}

void Dialog::BeginModal(Window* window) {
  // Rebuilt from the template on every run, so a second DoModal starts from the template again,
  // not from the last run's edits.
  controls_.clear();
  for (const ControlTemplate& t : tmpl_.controls) {
    ControlState c;
    c.tmpl = t;
    c.text = t.text;
    c.enabled = !(t.flags & CF_DISABLED);
    c.visible = !(t.flags & CF_HIDDEN);
    c.checkBoxes = (t.flags & CF_CHECKBOXES) != 0;
    // Label colours are swapped against their fills: highlight for the bar and for text on the
    // background, window colour for the background and for text on the bar.
    c.bar = c.labelOnBackground = GetSysColor(COLOR_HIGHLIGHT);
    c.background = c.labelOnBar = GetSysColor(COLOR_WINDOW);
    controls_.push_back(c);
  }
  title_ = tmpl_.caption;
  visible_ = true;
  open_ = true;
  ended_ = false;
  // Stays -1 unless EndDialog records a result.
  result_ = -1;
  timers_.clear();
  // Set before OnInitDialog so changes made during initialisation already reach the window.
  window_ = window;
  OnInitDialog();
}

INT_PTR Dialog::EndModal() {
  // Runs while controls and window are still in place, so the hook can read final control values.
  OnDestroy();
  timers_.clear();
  if (window_) window_->TimersChanged();
  window_ = nullptr;
  open_ = false;
  visible_ = false;
  // Clearing controls makes every id lookup fail until the next BeginModal, so setters do nothing
  // on a closed dialog.
  controls_.clear();
  return result_;
}

// Linear search; with duplicate ids only the first control is found.
int Dialog::IndexOf(int id) const {
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].tmpl.id == id) return static_cast<int>(i);
  }
  return -1;
}

// The pointer points into controls_ and becomes invalid when BeginModal or EndModal clears it.
ControlState* Dialog::Find(int id) {
  int i = IndexOf(id);
  return i < 0 ? nullptr : &controls_[static_cast<size_t>(i)];
}

const ControlState* Dialog::Control(int id) const {
  int i = IndexOf(id);
  return i < 0 ? nullptr : &controls_[static_cast<size_t>(i)];
}

// Without a window or for an unknown id the change is recorded but not reported.
void Dialog::Changed(int id) {
  int i = IndexOf(id);
  if (window_ && i >= 0) window_->ControlChanged(i);
}

void Dialog::ShowWindow(int command) {
  if (!open_) return;
  // Every command except SW_HIDE shows the dialog.
  visible_ = command != SW_HIDE;
  if (window_) window_->VisibilityChanged();
}

void Dialog::SetWindowText(const std::u16string& text) {
  if (!open_) return;
  title_ = text;
  if (window_) window_->TitleChanged();
}

bool Dialog::SetDlgItemText(int id, const std::u16string& text) {
  ControlState* c = Find(id);
  if (!c) return false;
  c->text = text;
  Changed(id);
  return true;
}

std::u16string Dialog::GetDlgItemText(int id) const {
  const ControlState* c = Control(id);
  return c ? c->text : std::u16string();
}

void Dialog::CheckDlgButton(int id, UINT check) {
  if (ControlState* c = Find(id)) {
    c->check = check;
    Changed(id);
  }
}

UINT Dialog::IsDlgButtonChecked(int id) const {
  const ControlState* c = Control(id);
  return c ? c->check : BST_UNCHECKED;
}

void Dialog::EnableItem(int id, bool enable) {
  if (ControlState* c = Find(id)) {
    c->enabled = enable;
    Changed(id);
  }
}

bool Dialog::IsItemEnabled(int id) const {
  const ControlState* c = Control(id);
  return c && c->enabled;
}

void Dialog::ShowItem(int id, bool show) {
  if (ControlState* c = Find(id)) {
    c->visible = show;
    Changed(id);
  }
}

bool Dialog::IsItemVisible(int id) const {
  const ControlState* c = Control(id);
  return c && c->visible;
}

int Dialog::ComboInsertString(int id, int index, const std::u16string& text) {
  ControlState* c = Find(id);
  // Accepts -1 for append or any position from 0 to the item count; anything else gives CB_ERR.
  if (!c || index < -1 || index > static_cast<int>(c->items.size())) return CB_ERR;
  if (index == -1) index = static_cast<int>(c->items.size());
  c->items.insert(c->items.begin() + index, text);
  // Keeps the same item selected: with {A, B} and B selected at 1, inserting at 0 moves the
  // selection to 2. A selection of -1 never shifts.
  if (c->selection >= index) ++c->selection;
  Changed(id);
  return index;
}

void Dialog::ComboResetContent(int id) {
  if (ControlState* c = Find(id)) {
    c->items.clear();
    c->selection = -1;
    Changed(id);
  }
}

int Dialog::ComboGetCount(int id) const {
  const ControlState* c = Control(id);
  return c ? static_cast<int>(c->items.size()) : CB_ERR;
}

int Dialog::ComboGetCurSel(int id) const {
  const ControlState* c = Control(id);
  return c ? c->selection : CB_ERR;
}

int Dialog::ComboSetCurSel(int id, int index) {
  ControlState* c = Find(id);
  if (!c) return CB_ERR;
  bool valid = index >= 0 && index < static_cast<int>(c->items.size());
  // An out-of-range index, -1 included, clears the selection and still reports a change.
  c->selection = valid ? index : -1;
  Changed(id);
  return valid ? index : CB_ERR;
}

std::u16string Dialog::ComboGetLBText(int id, int index) const {
  const ControlState* c = Control(id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return std::u16string();
  return c->items[static_cast<size_t>(index)];
}

void Dialog::ListSetCheckBoxes(int id, bool on) {
  if (ControlState* c = Find(id)) {
    c->checkBoxes = on;
    Changed(id);
  }
}

int Dialog::ListInsertColumn(int id, int column, const std::u16string& text, int width) {
  ControlState* c = Find(id);
  if (!c || column < 0) return -1;
  // A column past the end is clamped to an append: with two columns, inserting at 10 lands at 2,
  // and 2 is returned.
  column = std::min(column, static_cast<int>(c->columns.size()));
  c->columns.insert(c->columns.begin() + column, ListColumn{text, width});
  Changed(id);
  return column;
}

int Dialog::ListInsertItem(int id, int index, const std::u16string& text) {
  ControlState* c = Find(id);
  if (!c || index < 0) return -1;
  index = std::min(index, static_cast<int>(c->rows.size()));
  // A new row starts with just its first cell and unchecked.
  c->rows.insert(c->rows.begin() + index, ListRow{{text}, false});
  Changed(id);
  return index;
}

bool Dialog::ListSetItemText(int id, int item, int subItem, const std::u16string& text) {
  ControlState* c = Find(id);
  if (!c || item < 0 || item >= static_cast<int>(c->rows.size()) || subItem < 0) return false;
  std::vector<std::u16string>& cells = c->rows[static_cast<size_t>(item)].cells;
  // Grows the row as needed: setting subitem 3 on a one-cell row leaves cells 1 and 2 empty.
  if (cells.size() <= static_cast<size_t>(subItem)) cells.resize(static_cast<size_t>(subItem) + 1);
  cells[static_cast<size_t>(subItem)] = text;
  Changed(id);
  return true;
}

std::u16string Dialog::ListGetItemText(int id, int item, int subItem) const {
  const ControlState* c = Control(id);
  if (!c || item < 0 || item >= static_cast<int>(c->rows.size()) || subItem < 0) return std::u16string();
  const std::vector<std::u16string>& cells = c->rows[static_cast<size_t>(item)].cells;
  // A cell never set reads as empty.
  return static_cast<size_t>(subItem) < cells.size() ? cells[static_cast<size_t>(subItem)] : std::u16string();
}

void Dialog::ListSetCheck(int id, int item, bool checked) {
  ControlState* c = Find(id);
  if (!c || item < 0 || item >= static_cast<int>(c->rows.size())) return;
  c->rows[static_cast<size_t>(item)].checked = checked;
  Changed(id);
}

bool Dialog::ListGetCheck(int id, int item) const {
  const ControlState* c = Control(id);
  return c && item >= 0 && item < static_cast<int>(c->rows.size()) && c->rows[static_cast<size_t>(item)].checked;
}

int Dialog::ListGetItemCount(int id) const {
  const ControlState* c = Control(id);
  // An unknown id gives 0 here, unlike CB_ERR from ComboGetCount.
  return c ? static_cast<int>(c->rows.size()) : 0;
}

void Dialog::ListDeleteAllItems(int id) {
  if (ControlState* c = Find(id)) {
    c->rows.clear();
    Changed(id);
  }
}

void Dialog::ProgressSetRange(int id, int lower, int upper) {
  if (ControlState* c = Find(id)) {
    c->lower = lower;
    c->upper = upper;
    Changed(id);
  }
}

void Dialog::ProgressSetPos(int id, int position) {
  if (ControlState* c = Find(id)) {
    c->position = position;
    Changed(id);
  }
}

void Dialog::ProgressSetColors(int id, COLORREF bar, COLORREF background, COLORREF labelOnBar,
                               COLORREF labelOnBackground) {
  if (ControlState* c = Find(id)) {
    c->bar = bar;
    c->background = background;
    c->labelOnBar = labelOnBar;
    c->labelOnBackground = labelOnBackground;
    Changed(id);
  }
}

void Dialog::ProgressShowLabel(int id, bool show) {
  if (ControlState* c = Find(id)) {
    c->showLabel = show;
    Changed(id);
  }
}

void Dialog::RedrawItem(int id) {
  if (ControlState* c = Find(id)) {
    // Counts redraw requests so a backend or test can see that one was made.
    ++c->redraws;
    Changed(id);
  }
}

int Dialog::ItemClientWidth(int id) const {
  int i = IndexOf(id);
  // Width is only known while a backend window is attached.
  return window_ && i >= 0 ? window_->ControlWidth(i) : 0;
}

UINT_PTR Dialog::SetTimer(UINT_PTR id, UINT ms) {
  // Timer id 0 is refused, as are timers on a closed dialog.
  if (!open_ || id == 0) return 0;
  // Short intervals are raised to USER_TIMER_MINIMUM; setting an existing id again replaces its
  // entry with a new serial.
  timers_[id] = Timer{std::max(ms, USER_TIMER_MINIMUM), ++timerSerial_};
  if (window_) window_->TimersChanged();
  return id;
}

BOOL Dialog::KillTimer(UINT_PTR id) {
  // Only an actual removal is reported to the window.
  if (timers_.erase(id) == 0) return FALSE;
  if (window_) window_->TimersChanged();
  return TRUE;
}

bool Dialog::Click(int id) {
  ControlState* c = Find(id);
  // Acts like a user click, so hidden, disabled, non-button controls and closed dialogs refuse it.
  if (!open_ || !c || !c->visible || !c->enabled || !IsButton(c->tmpl.kind)) return false;
  if (c->tmpl.kind == ControlKind::CheckBox) {
    // Anything not checked, indeterminate included, becomes checked.
    c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    Changed(id);
  } else if (c->tmpl.kind == ControlKind::RadioButton) {
    // The group runs from the nearest CF_GROUP control at or before this one
    // to the next CF_GROUP control.
    size_t self = static_cast<size_t>(IndexOf(id)), first = self, last = self;
    while (first > 0 && !(controls_[first].tmpl.flags & CF_GROUP)) --first;
    while (last + 1 < controls_.size() && !(controls_[last + 1].tmpl.flags & CF_GROUP)) ++last;
    for (size_t i = first; i <= last; ++i) {
      // Non-radio controls inside the range keep their state.
      if (controls_[i].tmpl.kind != ControlKind::RadioButton) continue;
      controls_[i].check = i == self ? BST_CHECKED : BST_UNCHECKED;
      if (window_) window_->ControlChanged(static_cast<int>(i));
    }
  }
  // Runs after the state change, so the handler reads the new check state.
  OnCommand(id, BN_CLICKED);
  return true;
}

bool Dialog::SelectComboItem(int id, int index) {
  ControlState* c = Find(id);
  // Unlike ComboSetCurSel, an invalid index is refused outright and a valid one raises
  // CBN_SELCHANGE.
  if (!open_ || !c || !c->visible || !c->enabled || c->tmpl.kind != ControlKind::ComboBox || index < 0 ||
      index >= static_cast<int>(c->items.size())) {
    return false;
  }
  c->selection = index;
  Changed(id);
  OnCommand(id, CBN_SELCHANGE);
  return true;
}

bool Dialog::CheckListItem(int id, int item, bool checked) {
  ControlState* c = Find(id);
  // Only list controls with checkboxes accept the change, and no command is sent.
  if (!open_ || !c || !c->visible || !c->enabled || !c->checkBoxes || item < 0 ||
      item >= static_cast<int>(c->rows.size())) {
    return false;
  }
  c->rows[static_cast<size_t>(item)].checked = checked;
  Changed(id);
  return true;
}

void Dialog::Close() {
  // Routed as a Cancel click, so an OnCommand or OnCancel override decides whether the dialog
  // actually ends.
  if (open_) OnCommand(IDCANCEL, BN_CLICKED);
}

// Only reports whether the key is Return or Escape; no state changes.
bool Dialog::Key(int key) { return key == VK_RETURN || key == VK_ESCAPE; }

void Dialog::Tick(UINT_PTR id) {
  // Ticks for ids that are not set are dropped.
  if (open_ && timers_.count(id)) OnTimer(id);
}

int MessageBox(Dialog* owner, const std::u16string& text, const char16_t* caption, UINT type) {
  Backend& backend = CurrentBackend();
  // A null caption uses the application name.
  std::u16string title = caption ? caption : AppName();
  if (backend.IsUiThread()) return backend.ShowMessageBox(owner, text, title, type);
  int answer = IDCANCEL;
  // RunOnUiThread returns after the task ran, so capturing locals by reference holds; answer stays
  // IDCANCEL only if the task never assigns it.
  backend.RunOnUiThread([&] { answer = backend.ShowMessageBox(owner, text, title, type); });
  return answer;
}

int AfxMessageBox(const std::u16string& text, UINT type) { return MessageBox(nullptr, text, nullptr, type); }

bool BrowseForFolder(Dialog* owner, const std::u16string& title, UINT flags, std::u16string* folder) {
  return CurrentBackend().ChooseFolder(owner, title, flags, folder);
}

std::u16string AppName() {
  std::lock_guard<std::mutex> lock(g_nameMutex);
  // A name set through SetAppName wins; an empty one falls back to the module's file name.
  if (!AppNameSetting().empty()) return AppNameSetting();
  std::string path = process::ModulePath();
  // Base name without its last extension: "/opt/app/tool.bin" gives "tool", "a.tar.gz" gives
  // "a.tar". Without a slash, rfind gives npos, and npos + 1 wraps to 0, keeping the whole path.
  std::string base = path.substr(path.rfind('/') + 1);
  return core::Utf8ToUtf16(base.substr(0, base.rfind('.')));
}

void SetAppName(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(g_nameMutex);
  AppNameSetting() = name;
}

// Does nothing and always reports success.
BOOL InitCommonControlsEx(const void* init) { return TRUE; }

}  // namespace ui
