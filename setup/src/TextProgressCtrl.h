// A progress bar that paints itself: the filled part in one colour, the
// rest in another, and a text centred over the whole bar, drawn once clipped
// to the filled part and once clipped to the rest, each in its own colour.
//
// The bar is bound to a progress control of a showing dialog (SubclassItem).
// Position and range live in this object; a repaint hands them, the colours
// and the text to the control, which the dialog backend draws (the
// toolkit's double-buffered painting stands for the off-screen context).
// A repaint happens only when the filled width changes by a pixel.
// User-interface thread only.
#pragma once

#include <string>

#include "ui/dialog.h"

class CTextProgressCtrl {
 public:
  CTextProgressCtrl();

  // Binds the bar to control `id` of `dialog` (a showing dialog).
  void SubclassItem(ui::Dialog* dialog, int id);
  bool HasWindow() const;

  // The previous position; -1 (and nothing changed) without a window.
  int SetPos(int position);
  int GetPos() const { return m_nPosition; }
  int StepIt() { return SetPos(m_nPosition + m_nStep); }
  void SetStep(int step) { m_nStep = step; }
  void SetRange(int lower, int upper);
  void SetBarColour(ui::COLORREF colour) { m_crBar = colour; }
  void SetBgColour(ui::COLORREF colour) { m_crBackground = colour; }
  void SetTextColour(ui::COLORREF colour) { m_crLabelOnBackground = colour; }
  void SetTextBkColour(ui::COLORREF colour) { m_crLabelOnBar = colour; }
  void SetShowText(BOOL show);

  // The window messages the bar handles.
  void OnSize();                                  // WM_SIZE
  void OnSetText(const std::u16string& text);     // WM_SETTEXT
  int OnGetText(WCHAR* buffer, int count) const;  // WM_GETTEXT: characters copied
  // WM_PAINT: hands the picture to the control (nothing when lower >= upper).
  void OnPaint();

  // Filled width for the current position at a client width.
  int FilledWidth(int clientWidth) const;
  // The text drawn on the bar ("50%" when the label is empty).
  std::u16string DrawnText() const;

  // The page style of the extraction window and the copy page: range
  // 0..200, green bar on white, green text over the white part, position 0.
  void ApplyPageStyle();

 private:
  void Invalidate();

  ui::Dialog* m_pDialog = nullptr;
  int m_nId = 0;

  int m_nPosition = 0;
  int m_nStep = 1;
  int m_nUpper = 100;
  int m_nLower = 0;
  std::u16string m_strLabel;
  BOOL m_bShowLabel = 1;
  int m_nDrawnWidth = -1;
  ui::COLORREF m_crBar;
  ui::COLORREF m_crBackground;
  ui::COLORREF m_crLabelOnBackground;
  ui::COLORREF m_crLabelOnBar;
};
