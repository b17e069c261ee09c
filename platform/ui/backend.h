// What a dialog backend provides, and how one is chosen.
//
// Backends: the Qt 6 Widgets one (ui/qt_backend.h) and the scripted one for
// tests (ui/scripted.h). The process's backend is the one installed with
// SetBackend, else the one the environment variable QZ_UI names ("qt" or
// "scripted", the latter with the script of the file QZ_UI_SCRIPT names,
// its records echoed to standard error, or an empty one), else Qt.
#pragma once

#include <functional>
#include <string>

#include "ui/dialog.h"

namespace ui {

// A backend's view of one showing dialog. The dialog calls it on the
// user-interface thread whenever its state changes.
class Window {
 public:
  virtual ~Window() = default;
  virtual void ControlChanged(int index) = 0;  // index into Dialog::Controls()
  virtual void TitleChanged() = 0;
  virtual void VisibilityChanged() = 0;
  virtual void TimersChanged() = 0;
  virtual void Ended() = 0;  // EndDialog was called
  virtual int ControlWidth(int index) const = 0;  // pixels
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs `dialog` modally: a window, BeginModal, the loop until the dialog
  // has ended, EndModal. User-interface thread only.
  virtual INT_PTR RunModal(Dialog& dialog) = 0;
  // A message box on the user-interface thread.
  virtual int ShowMessageBox(Dialog* owner, const std::u16string& text, const std::u16string& caption,
                             UINT type) = 0;
  virtual bool ChooseFolder(Dialog* owner, const std::u16string& title, UINT flags, std::u16string* folder) = 0;
  // Runs `task` on the user-interface thread and returns when it has run.
  virtual void RunOnUiThread(const std::function<void()>& task) = 0;
  virtual bool IsUiThread() const = 0;
};

// Installs `backend` (not owned; null returns to the default). Returns the
// previous explicit backend.
Backend* SetBackend(Backend* backend);
Backend& CurrentBackend();

}  // namespace ui
