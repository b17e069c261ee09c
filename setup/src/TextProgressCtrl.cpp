/*
 * Keeps position, range, colours and label in the object and pushes them to the bound dialog
 * control on each repaint. SetPos repaints only when the filled pixel width changes; SetShowText
 * and OnSetText repaint only on a real change. Each goes through Invalidate, which hands the state
 * over and then redraws.
 */
#include "TextProgressCtrl.h"

#include "core/text.h"

// The label colours are the bar's two colours swapped, so the text contrasts with whichever part
// it lies over.
CTextProgressCtrl::CTextProgressCtrl()
    : m_crBar(ui::GetSysColor(ui::COLOR_HIGHLIGHT)),
      m_crBackground(ui::GetSysColor(ui::COLOR_WINDOW)),
      m_crLabelOnBackground(ui::GetSysColor(ui::COLOR_HIGHLIGHT)),
      m_crLabelOnBar(ui::GetSysColor(ui::COLOR_WINDOW)) {}

void CTextProgressCtrl::SubclassItem(ui::Dialog* dialog, int id) {
  m_pDialog = dialog;
  m_nId = id;
  // -1 matches no real width, so the first SetPos after binding always repaints.
  m_nDrawnWidth = -1;
}

bool CTextProgressCtrl::HasWindow() const { return m_pDialog && m_pDialog->IsOpen() && m_pDialog->Control(m_nId); }

int CTextProgressCtrl::FilledWidth(int clientWidth) const {
  if (m_nUpper <= m_nLower) return 0;
  // Truncates toward zero: range 0..200, position 50 and width 300 give 50/200*300 = 75 pixels.
  return static_cast<int>(static_cast<double>(m_nPosition - m_nLower) / (m_nUpper - m_nLower) * clientWidth);
}

int CTextProgressCtrl::SetPos(int position) {
  if (!HasWindow()) return -1;
  int previous = m_nPosition;
  m_nPosition = position;
  int width = FilledWidth(m_pDialog->ItemClientWidth(m_nId));
  if (width != m_nDrawnWidth) {
    m_nDrawnWidth = width;
    Invalidate();  // RedrawWindow(RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE)
  }
  return previous;
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
  m_nLower = lower;
  m_nUpper = upper;
}

void CTextProgressCtrl::SetShowText(BOOL show) {
  // Compares truth values, so going from one nonzero value to another counts as no change.
  BOOL changed = (show != 0) != (m_bShowLabel != 0);
  m_bShowLabel = show;
  if (changed && HasWindow()) Invalidate();
}

void CTextProgressCtrl::OnSize() { m_nDrawnWidth = -1; }

void CTextProgressCtrl::OnSetText(const std::u16string& text) {
  if (text == m_strLabel) return;
  m_strLabel = text;
  if (HasWindow()) Invalidate();
}

int CTextProgressCtrl::OnGetText(WCHAR* buffer, int count) const {
  if (!buffer || count <= 0) return 0;
  // Leaves room for the terminator: count 4 and label "Done!" copy "Don" and return 3.
  int n = std::min(count - 1, static_cast<int>(m_strLabel.size()));
  m_strLabel.copy(buffer, static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

std::u16string CTextProgressCtrl::DrawnText() const {
  if (!m_strLabel.empty()) return m_strLabel;
  // With no label, range 0..200 and position 50 give 0.25, drawn as "25%".
  double fraction = m_nUpper > m_nLower ? static_cast<double>(m_nPosition - m_nLower) / (m_nUpper - m_nLower) : 0;
  return core::Utf8ToUtf16(std::to_string(static_cast<int>(fraction * 100)) + "%");
}

void CTextProgressCtrl::OnPaint() {
  if (!HasWindow() || m_nLower >= m_nUpper) return;
  // The control draws the bar part, the rest, and the text twice with the
  // two clips, from this state.
  m_pDialog->ProgressSetRange(m_nId, m_nLower, m_nUpper);
  m_pDialog->ProgressSetColors(m_nId, m_crBar, m_crBackground, m_crLabelOnBar, m_crLabelOnBackground);
  m_pDialog->ProgressShowLabel(m_nId, m_bShowLabel != 0);
  m_pDialog->SetDlgItemText(m_nId, m_bShowLabel ? DrawnText() : std::u16string());
  m_pDialog->ProgressSetPos(m_nId, m_nPosition);
}

void CTextProgressCtrl::Invalidate() {
  OnPaint();
  m_pDialog->RedrawItem(m_nId);
}

void CTextProgressCtrl::ApplyPageStyle() {
  SetRange(0, 200);
  SetBarColour(ui::RGB(0, 200, 0));
  SetBgColour(ui::RGB(255, 255, 255));
  SetTextColour(ui::RGB(0, 200, 0));
  SetShowText(1);
  // Comes last: its width of 0 differs from the -1 that SubclassItem left, so the whole style is
  // painted once when a window is bound.
  SetPos(0);
}
