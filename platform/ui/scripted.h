// The scripted dialog backend for tests: a script of user actions played
// against the dialogs in order, on a virtual clock, with a record of every
// dialog, message box and folder chooser that was shown.
//
// A modal run takes the script's actions one by one while its dialog is
// open. An action may name the dialog it is meant for (its template id);
// when another dialog is on top, that is a script error. Errors are recorded,
// never thrown: a click on a hidden, disabled or missing control does
// nothing; a script that runs out ends the open dialog with IDCANCEL without
// running its handlers (so no test hangs); a message box or folder chooser
// whose action is not next gets IDOK for an OK box, IDCANCEL otherwise, or a
// cancelled choice.
//
// Timers run on the virtual clock: a Tick action moves it and fires the
// timers of the dialog on top that have come due, each at most once per
// tick, as Windows coalesces WM_TIMER. Message boxes raised from other
// threads wait in a queue until the script comes to an Answer action, which
// waits for such a box (up to 10 s of real time) when none is queued yet; so
// the order of a script never depends on how fast another thread runs. When
// the script runs out, queued boxes get the default answer.
//
// The user-interface thread is the thread that constructed the backend.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/backend.h"

namespace ui {

struct Action {
  enum class Kind { Click, Select, CheckItem, Close, Key, Answer, Folder, Tick, TickUntilEnd, Inspect };
  Kind kind;
  int dialog = 0;   // the template id it is meant for; 0: whichever is on top
  int control = 0;  // Click, Select, CheckItem
  int value = 0;    // Select: the item; CheckItem: the row; Key: the key; Answer: the answer; Tick: the count
  bool flag = false;  // CheckItem: checked
  UINT ms = 0;        // Tick, TickUntilEnd: the step; TickUntilEnd: up to `value` steps
  std::u16string text = {};  // Folder: the chosen folder (empty: cancelled)
  std::function<void(Dialog&)> inspect = {};

  static Action ClickOn(int control, int dialog = 0);
  static Action SelectItem(int control, int item, int dialog = 0);
  static Action CheckRow(int control, int row, bool checked, int dialog = 0);
  static Action CloseBox(int dialog = 0);
  static Action Press(int key, int dialog = 0);
  static Action AnswerBox(int answer);
  static Action ChooseFolder(const std::u16string& folder);  // empty: cancel
  static Action Ticks(UINT ms, int count = 1, int dialog = 0);
  static Action TicksUntilEnd(UINT ms, int maxCount, int dialog = 0);
  static Action Look(std::function<void(Dialog&)> inspect, int dialog = 0);

 private:
  static Action Make(Kind kind, int dialog, int control = 0, int value = 0);
};

struct Record {
  enum class Kind { DialogOpened, DialogClosed, MessageBox, Folder, KeySwallowed, Error };
  Kind kind;
  int dialog = 0;        // template id (DialogOpened, DialogClosed, KeySwallowed)
  std::u16string title = {};  // dialog title after OnInitDialog; box or chooser caption
  std::u16string text = {};  // box text; chosen folder; error text
  UINT type = 0;         // box type
  INT_PTR result = 0;    // the answer, or the dialog's result
  std::vector<ControlState> controls = {};  // the dialog's controls after OnInitDialog
};

// A script in text, one action a line ('#' starts a comment; DIALOG is an
// optional template id):
//   click CONTROL [DIALOG]        select CONTROL ITEM [DIALOG]
//   close [DIALOG]                key KEY [DIALOG]
//   answer ANSWER                 folder [PATH]   (no path: cancelled)
//   ticks MS COUNT [DIALOG]       until-end MS MAX [DIALOG]
// False with a message naming the line when a line is not one of these.
bool ParseScript(const std::string& text, std::vector<Action>* actions, std::string* error);

class ScriptedBackend : public Backend {
 public:
  explicit ScriptedBackend(std::vector<Action> script = {});
  // Writes every record, as it is made, to standard error as one line
  // ("scripted: box TEXT", "scripted: error TEXT", ...): for a program run
  // under a script that a test reads back.
  void EchoRecords() { echo_ = true; }
  ~ScriptedBackend() override;

  void Add(Action action);
  // The record so far (any thread).
  std::vector<Record> Log() const;
  // The texts of the recorded errors.
  std::vector<std::u16string> Errors() const;
  // The virtual clock in ms.
  uint64_t Now() const { return now_; }
  size_t ActionsLeft() const;

  INT_PTR RunModal(Dialog& dialog) override;
  int ShowMessageBox(Dialog* owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
  bool ChooseFolder(Dialog* owner, const std::u16string& title, UINT flags, std::u16string* folder) override;
  void RunOnUiThread(const std::function<void()>& task) override;
  bool IsUiThread() const override { return std::this_thread::get_id() == uiThread_; }

 private:
  class ScriptedWindow;
  struct Task;

  void Record_(Record record);
  void Error(const std::u16string& text);
  bool PopAction(Action* action);
  bool PeekAction(Action* action) const;
  // Runs the tasks other threads queued; true when one ran.
  bool ServeTasks();
  bool WaitForTask(DWORD ms);
  void Perform(Dialog& dialog, ScriptedWindow& window, const Action& action);
  void TickOnce(Dialog& dialog, ScriptedWindow& window, UINT ms);

  const std::thread::id uiThread_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Action> script_;        // guarded by m_
  std::vector<Record> log_;          // guarded by m_
  std::deque<Task*> tasks_;          // queued by other threads; guarded by m_
  uint64_t now_ = 0;                 // the virtual clock; user-interface thread only
  bool echo_ = false;                // set before the first dialog
};

}  // namespace ui
