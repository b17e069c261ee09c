// The Qt 6 Widgets dialog backend.
//
// Each showing dialog is a top-level QDialog named "dialog-<template id>"
// whose controls are widgets named by their control ids ("1055"); sizes in
// dialog units are converted through the dialog font's metrics (a horizontal
// unit is a quarter of the average character width of the alphabet, a
// vertical one an eighth of the line height). A dialog runs in a nested
// event loop; the close box arrives as IDCANCEL, Enter and Escape are
// swallowed. Message boxes are QMessageBox (named "messagebox"); the folder
// chooser is Qt's own directory dialog, read-only with
// BIF_NONEWFOLDERBUTTON.
//
// The user-interface thread is the thread of the QApplication. When the
// process has none, the first use creates one, on the offscreen platform
// when no display is set (QT_QPA_PLATFORM chooses otherwise). A call from
// another thread to a message box waits until that thread runs an event
// loop (a dialog is showing).
#pragma once

#include "ui/backend.h"

namespace ui {

// The process's Qt backend (created on first use, never destroyed).
Backend& QtBackendInstance();

}  // namespace ui
