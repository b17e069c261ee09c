// Modal dialogs built from templates, in the shape of Windows dialogs: a
// Dialog runs modally with DoModal, is set up in OnInitDialog, reacts to
// OnCommand and OnTimer, cleans up in OnDestroy and ends with EndDialog.
//
// The dialog keeps the state of its controls itself (texts, checks, enabled
// and visible flags, combo items, list rows, progress values); the backend's
// window shows that state and turns the user's actions into the input calls
// at the end of the class (Click, SelectComboItem, CheckListItem, Close,
// Key, Tick). So every getter answers from the dialog's own state.
//
// Shared behaviour: Enter and Escape are swallowed; the close box and Alt+F4
// arrive as OnCommand(IDCANCEL); clicks on hidden or disabled controls do
// nothing; timers run at least every 10 ms, as on Windows.
//
// Threads: a dialog lives on the user-interface thread (the thread that runs
// DoModal); every member is called there. MessageBox may be called from any
// thread: off the user-interface thread it runs there and blocks the caller
// until answered. Each showing (DoModal) builds the controls anew from the
// template and runs OnInitDialog again; control calls outside a showing do
// nothing and getters give empty values.
//
// Not provided: entries of the window's system menu and dialog icons (a
// desktop's window menu cannot be extended by the program).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/compat.h"
#include "ui/template.h"

namespace ui {

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef DWORD COLORREF;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return r | (g << 8) | (static_cast<DWORD>(b) << 16); }

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;

constexpr int CB_ERR = -1;
constexpr UINT USER_TIMER_MINIMUM = 10;

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_HIGHLIGHT = 13;
COLORREF GetSysColor(int index);

constexpr UINT BIF_NONEWFOLDERBUTTON = 0x0200;

struct ListColumn {
  std::u16string text;
  int width;  // pixels
};

struct ListRow {
  std::vector<std::u16string> cells;
  bool checked = false;
};

// The state of one control.
struct ControlState {
  ControlTemplate tmpl;
  std::u16string text;
  UINT check = BST_UNCHECKED;
  bool enabled = true;
  bool visible = true;
  // combo box
  std::vector<std::u16string> items;
  int selection = -1;
  // list view
  std::vector<ListColumn> columns;
  std::vector<ListRow> rows;
  bool checkBoxes = false;
  // progress bar
  int lower = 0, upper = 100, position = 0;
  bool showLabel = true;
  COLORREF bar = 0, background = 0, labelOnBar = 0, labelOnBackground = 0;
  int redraws = 0;  // how often the control was asked to repaint
};

class Window;

class Dialog {
 public:
  explicit Dialog(DialogTemplate tmpl);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Shows the dialog modally through the current backend and returns what
  // EndDialog was given; -1 when the dialog is showing already.
  INT_PTR DoModal();
  // Ends the modal run after the current handler returns.
  void EndDialog(INT_PTR result);

  // Handlers. The defaults: OnInitDialog returns TRUE; OnCommand sends IDOK
  // to OnOK and IDCANCEL to OnCancel; OnOK and OnCancel end the dialog with
  // IDOK and IDCANCEL.
  virtual BOOL OnInitDialog();
  virtual void OnCommand(int id, int code);
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnTimer(UINT_PTR id);
  virtual void OnDestroy();

  const DialogTemplate& Template() const { return tmpl_; }
  bool IsOpen() const { return open_; }  // between DoModal's start and end
  bool Ended() const { return ended_; }

  // --- the window ---
  void ShowWindow(int command);  // SW_SHOW or SW_HIDE
  bool IsWindowVisible() const { return open_ && visible_; }
  void SetWindowText(const std::u16string& text);
  std::u16string GetWindowText() const { return open_ ? title_ : std::u16string(); }

  // --- controls (false or empty for an id the template lacks) ---
  bool SetDlgItemText(int id, const std::u16string& text);
  std::u16string GetDlgItemText(int id) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void EnableItem(int id, bool enable);
  bool IsItemEnabled(int id) const;
  void ShowItem(int id, bool show);
  bool IsItemVisible(int id) const;

  // combo boxes; indexes are 0-based, CB_ERR for none
  int ComboInsertString(int id, int index, const std::u16string& text);  // index -1 appends
  int ComboAddString(int id, const std::u16string& text) { return ComboInsertString(id, -1, text); }
  void ComboResetContent(int id);
  int ComboGetCount(int id) const;
  int ComboGetCurSel(int id) const;
  int ComboSetCurSel(int id, int index);  // CB_ERR (and no selection) for an index out of range
  std::u16string ComboGetLBText(int id, int index) const;

  // report lists
  void ListSetCheckBoxes(int id, bool on);
  int ListInsertColumn(int id, int column, const std::u16string& text, int width);
  int ListInsertItem(int id, int index, const std::u16string& text);  // the row's index, or -1
  bool ListSetItemText(int id, int item, int subItem, const std::u16string& text);
  std::u16string ListGetItemText(int id, int item, int subItem) const;
  void ListSetCheck(int id, int item, bool checked);
  bool ListGetCheck(int id, int item) const;
  int ListGetItemCount(int id) const;
  void ListDeleteAllItems(int id);

  // progress bars (the text on the bar is the control's text)
  void ProgressSetRange(int id, int lower, int upper);
  void ProgressSetPos(int id, int position);
  void ProgressSetColors(int id, COLORREF bar, COLORREF background, COLORREF labelOnBar, COLORREF labelOnBackground);
  void ProgressShowLabel(int id, bool show);
  // Repaints a control now (counted in its state).
  void RedrawItem(int id);
  // A control's width in pixels in the backend's window.
  int ItemClientWidth(int id) const;

  // timers: the id back, 0 outside a showing; a period below 10 ms runs at 10
  UINT_PTR SetTimer(UINT_PTR id, UINT ms);
  BOOL KillTimer(UINT_PTR id);

  // --- the state, for backends and tests ---
  const std::vector<ControlState>& Controls() const { return controls_; }
  const ControlState* Control(int id) const;
  struct Timer {
    UINT period;        // ms, at least USER_TIMER_MINIMUM
    uint64_t serial;    // changes at every SetTimer of the id
  };
  const std::map<UINT_PTR, Timer>& Timers() const { return timers_; }

  // --- input, as the backends deliver it ---
  // A click on a button; false (and nothing done) for a hidden, disabled or
  // unknown control.
  bool Click(int id);
  bool SelectComboItem(int id, int index);  // the user picks an item: CBN_SELCHANGE
  bool CheckListItem(int id, int item, bool checked);
  void Close();       // the close box or Alt+F4: OnCommand(IDCANCEL)
  bool Key(int key);  // true when swallowed (Enter, Escape)
  void Tick(UINT_PTR id);  // a due timer: OnTimer

  // --- the modal run, for backends ---
  // Builds the controls from the template, attaches `window` and runs
  // OnInitDialog.
  void BeginModal(Window* window);
  // Runs OnDestroy, stops the timers and detaches the window.
  INT_PTR EndModal();

 private:
  ControlState* Find(int id);
  int IndexOf(int id) const;
  void Changed(int id);

  DialogTemplate tmpl_;
  std::vector<ControlState> controls_;
  std::u16string title_;
  bool visible_ = false;
  bool open_ = false;
  bool ended_ = false;
  INT_PTR result_ = -1;
  std::map<UINT_PTR, Timer> timers_;
  uint64_t timerSerial_ = 0;
  Window* window_ = nullptr;
};

// A message box: the answer (IDOK, IDCANCEL, IDYES, IDNO). A null caption
// shows the application's name. Callable from any thread.
int MessageBox(Dialog* owner, const std::u16string& text, const char16_t* caption, UINT type);
// A message box with the application's name as caption.
int AfxMessageBox(const std::u16string& text, UINT type = MB_OK);
// The folder chooser: true and the chosen folder, or false when cancelled.
// The user-interface thread only.
bool BrowseForFolder(Dialog* owner, const std::u16string& title, UINT flags, std::u16string* folder);

// The application's name: the program's file name without its extension
// unless set.
std::u16string AppName();
void SetAppName(const std::u16string& name);

// The common controls need no start-up here: TRUE.
BOOL InitCommonControlsEx(const void* init);

}  // namespace ui
