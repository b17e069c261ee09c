/*
 * Plays a queue of scripted actions against modal dialogs and records every dialog, box and folder
 * chooser shown. RunModal opens the dialog with a ScriptedWindow, which keeps timer due times
 * against the virtual clock now_. It then peeks at each action: a wrong dialog id or an empty
 * script ends the dialog with IDCANCEL, an Answer waits for a task queued by another thread, and
 * anything else is popped and handed to Perform. ShowMessageBox and ChooseFolder consume the next
 * action only when it is of their own kind. Other threads reach the user-interface thread through
 * RunOnUiThread, which parks a Task in tasks_ until ServeTasks runs it; the script, log and task
 * queue share m_.
 */
#include "ui/scripted.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>

#include "core/text.h"

namespace ui {
namespace {

// The scripted window's pixels: the base units of a 9-point dialog font on a
// 96-dpi screen (7 by 15 pixels).
constexpr int kBaseX = 7;

// Decimal text of a number, for error and record messages.
std::u16string Number(long value) { return core::Utf8ToUtf16(std::to_string(value)); }

}  // namespace

// Fills kind, dialog, control and value; each factory below sets the one or two extra fields its
// kind needs.
Action Action::Make(Kind kind, int dialog, int control, int value) {
  Action a{kind, dialog};
  a.control = control;
  a.value = value;
  return a;
}
Action Action::ClickOn(int control, int dialog) { return Make(Kind::Click, dialog, control); }
Action Action::SelectItem(int control, int item, int dialog) { return Make(Kind::Select, dialog, control, item); }
Action Action::CheckRow(int control, int row, bool checked, int dialog) {
  Action a = Make(Kind::CheckItem, dialog, control, row);
  a.flag = checked;
  return a;
}
Action Action::CloseBox(int dialog) { return Make(Kind::Close, dialog); }
Action Action::Press(int key, int dialog) { return Make(Kind::Key, dialog, 0, key); }
// Dialog 0, so the check in RunModal lets it through whichever dialog is on top.
Action Action::AnswerBox(int answer) { return Make(Kind::Answer, 0, 0, answer); }
Action Action::ChooseFolder(const std::u16string& folder) {
  Action a = Make(Kind::Folder, 0);
  a.text = folder;
  return a;
}
Action Action::Ticks(UINT ms, int count, int dialog) {
  Action a = Make(Kind::Tick, dialog, 0, count);
  a.ms = ms;
  return a;
}
Action Action::TicksUntilEnd(UINT ms, int maxCount, int dialog) {
  Action a = Make(Kind::TickUntilEnd, dialog, 0, maxCount);
  a.ms = ms;
  return a;
}
Action Action::Look(std::function<void(Dialog&)> inspect, int dialog) {
  Action a = Make(Kind::Inspect, dialog);
  a.inspect = std::move(inspect);
  return a;
}

struct ScriptedBackend::Task {
  // Points at the requester's function on its own stack; it stays valid because RunOnUiThread
  // blocks until done is set.
  const std::function<void()>* run;
  bool done = false;  // guarded by the backend's m_
};

// Keeps the due times of the dialog's timers on the virtual clock.
class ScriptedBackend::ScriptedWindow : public Window {
 public:
  // now_ refers to the backend's clock, so due times are always compared with its current value.
  ScriptedWindow(Dialog& dialog, const uint64_t& now) : dialog_(dialog), now_(now) {}
  void ControlChanged(int index) override {}
  void TitleChanged() override {}
  void VisibilityChanged() override {}
  void Ended() override {}
  int ControlWidth(int index) const override {
    // A width of 100 dialog units becomes 100 * 7 / 4 = 175 pixels, truncated by integer division.
    return dialog_.Controls()[static_cast<size_t>(index)].tmpl.rect.cx * kBaseX / 4;
  }
  // Drops due times of timers that no longer exist, then arms each new timer, or one whose serial
  // changed, at now + period; a timer with an unchanged serial keeps its due time.
  void TimersChanged() override {
    const auto& timers = dialog_.Timers();
    for (auto it = due_.begin(); it != due_.end();) {
      // erase returns the next iterator, so the loop advances on both branches.
      it = timers.count(it->first) ? std::next(it) : due_.erase(it);
    }
    for (const auto& [id, timer] : timers) {
      Due& d = due_[id];
      if (d.serial != timer.serial) d = Due{now_ + timer.period, timer.serial};
    }
  }
  // Fires every timer that has come due, once each.
  void FireDue() {
    // A sorted snapshot fires timers in due order and survives a handler that changes the timers
    // and so erases from due_.
    std::vector<std::pair<uint64_t, UINT_PTR>> order;
    for (const auto& [id, d] : due_) order.emplace_back(d.due, id);
    std::sort(order.begin(), order.end());
    for (const auto& [due, id] : order) {
      // A handler may end the dialog; no timer fires after that.
      if (dialog_.Ended()) return;
      auto it = due_.find(id);
      // The timer may have been killed by an earlier handler in this pass, or may not be due yet.
      if (it == due_.end() || it->second.due > now_) continue;
      // Rescheduled from now_, not from the old due time: period 100, due at 100, clock at 350
      // fires once and is next due at 450.
      it->second.due = now_ + dialog_.Timers().at(id).period;
      dialog_.Tick(id);
    }
  }

 private:
  struct Due {
    uint64_t due = 0;
    uint64_t serial = 0;
  };
  Dialog& dialog_;
  const uint64_t& now_;
  std::map<UINT_PTR, Due> due_;
};

// Each line is cut at '#', and its first word is the verb. "folder" takes the rest of the line as
// its path. Other verbs take only numbers, and a missing optional argument is 0: "click 1055"
// gives ClickOn(1055, 0), meaning whichever dialog is on top.
bool ParseScript(const std::string& text, std::vector<Action>* actions, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string verb;
    // Blank and comment-only lines are skipped.
    if (!(words >> verb)) continue;
    std::vector<long> n;
    std::string rest;
    if (verb == "folder") {
      std::getline(words >> std::ws, rest);
    } else {
      for (long v; words >> v;) n.push_back(v);
      // eof is reached only when every word was a number; a stray word stops extraction early and
      // forces the error branch.
      if (!words.eof()) n.clear(), verb = "?";
    }
    auto arg = [&](size_t i) { return i < n.size() ? static_cast<int>(n[i]) : 0; };
    const size_t count = n.size();
    if (verb == "click" && (count == 1 || count == 2)) {
      actions->push_back(Action::ClickOn(arg(0), arg(1)));
    } else if (verb == "select" && (count == 2 || count == 3)) {
      actions->push_back(Action::SelectItem(arg(0), arg(1), arg(2)));
    } else if (verb == "close" && count <= 1) {
      actions->push_back(Action::CloseBox(arg(0)));
    } else if (verb == "key" && (count == 1 || count == 2)) {
      actions->push_back(Action::Press(arg(0), arg(1)));
    } else if (verb == "answer" && count == 1) {
      actions->push_back(Action::AnswerBox(arg(0)));
    } else if (verb == "folder") {
      actions->push_back(Action::ChooseFolder(core::Utf8ToUtf16(rest)));
    } else if (verb == "ticks" && (count == 2 || count == 3)) {
      actions->push_back(Action::Ticks(static_cast<UINT>(arg(0)), arg(1), arg(2)));
    } else if (verb == "until-end" && (count == 2 || count == 3)) {
      actions->push_back(Action::TicksUntilEnd(static_cast<UINT>(arg(0)), arg(1), arg(2)));
    } else {
      // Names the 1-based line number and the line without its comment; actions parsed before this
      // line stay in *actions.
      if (error) *error = "script line " + std::to_string(number) + ": " + line;
      return false;
    }
  }
  return true;
}

// The constructing thread becomes the user-interface thread.
ScriptedBackend::ScriptedBackend(std::vector<Action> script)
    : uiThread_(std::this_thread::get_id()), script_(script.begin(), script.end()) {}

// Runs any tasks still queued, so no other thread stays blocked in RunOnUiThread.
ScriptedBackend::~ScriptedBackend() { ServeTasks(); }

void ScriptedBackend::Add(Action action) {
  std::lock_guard<std::mutex> lock(m_);
  script_.push_back(std::move(action));
}

std::vector<Record> ScriptedBackend::Log() const {
  std::lock_guard<std::mutex> lock(m_);
  return log_;
}

std::vector<std::u16string> ScriptedBackend::Errors() const {
  std::vector<std::u16string> errors;
  for (const Record& r : Log()) {
    if (r.kind == Record::Kind::Error) errors.push_back(r.text);
  }
  return errors;
}

size_t ScriptedBackend::ActionsLeft() const {
  std::lock_guard<std::mutex> lock(m_);
  return script_.size();
}

void ScriptedBackend::Record_(Record record) {
  if (echo_) {
    // Indexed by Record::Kind, so the six names must stay in the enum's order.
    static const char* const kKinds[] = {"opened", "closed", "box", "folder", "key", "error"};
    // Closed records print the result, opened records the title, all others the text.
    const std::string text = record.kind == Record::Kind::DialogClosed   ? std::to_string(record.result)
                             : record.kind == Record::Kind::DialogOpened ? core::Utf16ToUtf8(record.title)
                                                                          : core::Utf16ToUtf8(record.text);
    std::fprintf(stderr, "scripted: %s %d %s\n", kKinds[static_cast<int>(record.kind)], record.dialog, text.c_str());
  }
  std::lock_guard<std::mutex> lock(m_);
  log_.push_back(std::move(record));
}

void ScriptedBackend::Error(const std::u16string& text) {
  Record r{Record::Kind::Error};
  r.text = text;
  Record_(std::move(r));
}

// Copies without removing, so callers can check the kind or dialog first and pop only when the
// action is theirs.
bool ScriptedBackend::PeekAction(Action* action) const {
  std::lock_guard<std::mutex> lock(m_);
  if (script_.empty()) return false;
  *action = script_.front();
  return true;
}

bool ScriptedBackend::PopAction(Action* action) {
  std::lock_guard<std::mutex> lock(m_);
  if (script_.empty()) return false;
  *action = std::move(script_.front());
  script_.pop_front();
  return true;
}

bool ScriptedBackend::ServeTasks() {
  bool ran = false;
  for (;;) {
    Task* task;
    {
      std::lock_guard<std::mutex> lock(m_);
      // Returns once the queue is empty, including tasks that were queued while earlier ones ran.
      if (tasks_.empty()) return ran;
      task = tasks_.front();
      tasks_.pop_front();
    }
    (*task->run)();
    ran = true;
    {
      std::lock_guard<std::mutex> lock(m_);
      task->done = true;
    }
    // Wakes every requester; each one checks its own done flag.
    cv_.notify_all();
  }
}

bool ScriptedBackend::WaitForTask(DWORD ms) {
  std::unique_lock<std::mutex> lock(m_);
  // Returns at once when a task is already queued, and false after ms milliseconds without one.
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !tasks_.empty(); });
}

void ScriptedBackend::RunOnUiThread(const std::function<void()>& task) {
  // Runs inline on the user-interface thread, since only that thread serves the queue and waiting
  // there could never end.
  if (IsUiThread()) {
    task();
    return;
  }
  Task queued{&task};
  std::unique_lock<std::mutex> lock(m_);
  tasks_.push_back(&queued);
  cv_.notify_all();
  // The predicate guards against spurious wakeups and against notifications meant for other tasks.
  cv_.wait(lock, [&] { return queued.done; });
}

INT_PTR ScriptedBackend::RunModal(Dialog& dialog) {
  const int id = dialog.Template().id;
  // The window lives for this run only and is destroyed after EndModal.
  ScriptedWindow window(dialog, now_);
  dialog.BeginModal(&window);
  Record opened{Record::Kind::DialogOpened, id, dialog.GetWindowText()};
  opened.controls = dialog.Controls();
  Record_(std::move(opened));
  while (!dialog.Ended()) {
    Action action;
    if (!PeekAction(&action)) {
      // Tasks queued by other threads run now, before the dialog is forced closed.
      ServeTasks();  // boxes of other threads get the default answer
      Error(u"the script ran out while dialog " + Number(id) + u" was open");
      dialog.EndDialog(IDCANCEL);
      break;
    }
    // Dialog 0 matches any dialog.
    if (action.dialog && action.dialog != id) {
      Error(u"an action for dialog " + Number(action.dialog) + u" while dialog " + Number(id) + u" was open");
      dialog.EndDialog(IDCANCEL);
      break;
    }
    // Only peeked: the queued box's ShowMessageBox pops the Answer when ServeTasks runs it. After
    // a 10-second timeout it is popped here instead, so the loop cannot spin on it forever.
    if (action.kind == Action::Kind::Answer) {  // for a box of another thread
      if (!WaitForTask(10000)) {
        PopAction(&action);
        Error(u"no message box to answer in dialog " + Number(id));
      }
      ServeTasks();
      continue;
    }
    PopAction(&action);
    Perform(dialog, window, action);
  }
  // The closed record uses the template caption, not the current window text.
  INT_PTR result = dialog.EndModal();
  Record closed{Record::Kind::DialogClosed, id, dialog.Template().caption};
  closed.result = result;
  Record_(std::move(closed));
  return result;
}

// Advances the clock first, so "ticks 100 3" moves it by 300 in three steps and fires each due
// timer at most once per step.
void ScriptedBackend::TickOnce(Dialog& dialog, ScriptedWindow& window, UINT ms) {
  now_ += ms;
  window.FireDue();
}

void ScriptedBackend::Perform(Dialog& dialog, ScriptedWindow& window, const Action& action) {
  const std::u16string where = u" in dialog " + Number(dialog.Template().id);
  switch (action.kind) {
    case Action::Kind::Click:
      if (!dialog.Click(action.control)) Error(u"no enabled, visible button " + Number(action.control) + where);
      break;
    case Action::Kind::Select:
      if (!dialog.SelectComboItem(action.control, action.value)) {
        Error(u"no item " + Number(action.value) + u" in combo box " + Number(action.control) + where);
      }
      break;
    case Action::Kind::CheckItem:
      if (!dialog.CheckListItem(action.control, action.value, action.flag)) {
        Error(u"no row " + Number(action.value) + u" to check in list " + Number(action.control) + where);
      }
      break;
    case Action::Kind::Close:
      dialog.Close();
      break;
    case Action::Kind::Key:
      if (dialog.Key(action.value)) {
        Record r{Record::Kind::KeySwallowed, dialog.Template().id};
        r.result = action.value;
        Record_(std::move(r));
      }
      break;
    case Action::Kind::Tick:
      // Stops early once a handler ends the dialog.
      for (int i = 0; i < action.value && !dialog.Ended(); ++i) TickOnce(dialog, window, action.ms);
      break;
    case Action::Kind::TickUntilEnd:
      for (int i = 0; i < action.value && !dialog.Ended(); ++i) {
        TickOnce(dialog, window, action.ms);
        // Let other threads (a worker the dialog waits for) get on.
        if (i % 50 == 49) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
          std::this_thread::yield();
        }
      }
      // Recorded only when all maxCount steps passed and the dialog is still open.
      if (!dialog.Ended()) Error(u"the dialog did not end within the ticks" + where);
      break;
    case Action::Kind::Inspect:
      if (action.inspect) action.inspect(dialog);
      break;
    // RunModal handles Answer before calling Perform, so this case is reached by a Folder action
    // that no chooser consumed.
    case Action::Kind::Answer:
    case Action::Kind::Folder:
      Error(u"no message box or folder chooser is open" + where);
      break;
  }
}

int ScriptedBackend::ShowMessageBox(Dialog* owner, const std::u16string& text, const std::u16string& caption,
                                    UINT type) {
  Action action;
  int answer;
  if (PeekAction(&action) && action.kind == Action::Kind::Answer) {
    PopAction(&action);
    answer = action.value;
  } else {
    Error(u"a message box the script does not answer: " + text);
    // The default answer comes from the low four bits of type: MB_OK gives IDOK, MB_YESNO gives
    // IDNO, and any other buttons give IDCANCEL.
    UINT buttons = type & 0xF;
    answer = buttons == MB_OK ? IDOK : buttons == MB_YESNO ? IDNO : IDCANCEL;
  }
  // Dialog 0 when the box has no owner.
  Record r{Record::Kind::MessageBox, owner ? owner->Template().id : 0, caption, text, type};
  r.result = answer;
  Record_(std::move(r));
  return answer;
}

bool ScriptedBackend::ChooseFolder(Dialog* owner, const std::u16string& title, UINT flags,
                                   std::u16string* folder) {
  Action action;
  Record r{Record::Kind::Folder, owner ? owner->Template().id : 0, title};
  bool chosen = false;
  if (PeekAction(&action) && action.kind == Action::Kind::Folder) {
    PopAction(&action);
    // An empty folder means cancelled: the result is false and *folder is left unchanged, but the
    // empty text is still recorded.
    chosen = !action.text.empty();
    if (chosen && folder) *folder = action.text;
    r.text = action.text;
  } else {
    Error(u"a folder chooser the script does not answer: " + title);
  }
  Record_(std::move(r));
  return chosen;
}

}  // namespace ui
