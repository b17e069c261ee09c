// Dialog templates as data: what a Windows dialog resource holds.
//
// Sizes and positions are in dialog units of the dialog's font (a horizontal
// unit is a quarter of the font's average character width, a vertical one an
// eighth of its height); each backend converts them to pixels.
#pragma once

#include <string>
#include <vector>

#include "core/compat.h"

namespace ui {

enum class ControlKind {
  PushButton,
  DefPushButton,  // the default push button (Enter is swallowed all the same)
  RadioButton,    // an automatic radio button: a click checks it, unchecks its group
  CheckBox,       // an automatic check box: a click toggles it
  GroupBox,
  Static,         // a text
  Picture,        // an image; the text names the image file
  Edit,
  ComboBox,       // a drop-down list
  ListView,       // a report list
  Progress,       // a progress bar with a text on it
};

// Control flags.
constexpr DWORD CF_HIDDEN = 0x1;      // not visible when the dialog opens
constexpr DWORD CF_DISABLED = 0x2;
constexpr DWORD CF_READONLY = 0x4;    // an edit the user cannot change
constexpr DWORD CF_GROUP = 0x8;       // starts a new radio-button group
constexpr DWORD CF_CHECKBOXES = 0x10; // a list view with a check box per row

// Dialog styles.
constexpr DWORD DS_CAPTION = 0x1;      // a caption bar
constexpr DWORD DS_SYSMENU = 0x2;      // a system menu with its close box
constexpr DWORD DS_MINIMIZEBOX = 0x4;
constexpr DWORD DS_MODALFRAME = 0x8;
constexpr DWORD DS_CENTER = 0x10;
constexpr DWORD DS_POPUP = 0x20;

constexpr int IDC_STATIC = -1;  // a control without an id of its own

struct Rect {
  int x, y, cx, cy;
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::u16string text;
  Rect rect;
  DWORD flags = 0;
};

struct DialogTemplate {
  int id;                  // the resource id, as logs and tests name the dialog
  int cx, cy;              // the client size in dialog units
  std::u16string caption = {};
  std::u16string fontName = u"Tahoma";
  int fontPointSize = 9;
  DWORD style = DS_CAPTION | DS_SYSMENU;
  std::vector<ControlTemplate> controls = {};
};

}  // namespace ui
