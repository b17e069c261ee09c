/*
 * Queues an extraction worker's message boxes under one lock and drives the extraction window from
 * a timer. OpenExtractBoxes starts the queue, ShowExtractBox fills it from any thread, each timer
 * tick drains it with TakeBox on the window's own thread, and CloseExtractBoxes shows whatever is
 * left. OnCancel sets the worker's stop flag and drops queued and later boxes. The window ends
 * only once g_bExtractDone is seen.
 */
#include "ExtractDlg.h"

#include <mutex>
#include <vector>

#include "InstallChoices.h"
#include "LanguageTexts.h"
#include "Resources.h"

namespace {
// One fill of the bar is 200 ticks, each at least 3 ms apart.
constexpr int kFillTicks = 200;
constexpr UINT kTickMs = 3;

std::mutex g_boxLock;
bool g_boxesKept = false;                // guarded by g_boxLock
bool g_boxesDropped = false;             // guarded by g_boxLock
std::vector<std::u16string> g_boxes;     // guarded by g_boxLock

// The first box kept, to be shown; none once the window was closed.
bool TakeBox(std::u16string* text) {
  std::lock_guard<std::mutex> lock(g_boxLock);
  if (g_boxes.empty()) return false;
  *text = std::move(g_boxes.front());
  // Taking from the front keeps the boxes in the order the worker asked for them.
  g_boxes.erase(g_boxes.begin());
  return true;
}

}  // namespace

void OpenExtractBoxes() {
  std::lock_guard<std::mutex> lock(g_boxLock);
  g_boxesKept = true;
  g_boxesDropped = false;
  g_boxes.clear();
}

void CloseExtractBoxes() {
  std::vector<std::u16string> left;
  {
    std::lock_guard<std::mutex> lock(g_boxLock);
    g_boxesKept = false;
    // Leftovers are swapped out under the lock and shown after it is released, so a worker calling
    // ShowExtractBox is not held up while a box waits for the user.
    left.swap(g_boxes);
  }
  for (const std::u16string& text : left) ui::AfxMessageBox(text, ui::MB_OK);
}

void ShowExtractBox(const std::u16string& text) {
  {
    std::lock_guard<std::mutex> lock(g_boxLock);
    // After an early close a box is neither queued nor shown.
    if (g_boxesDropped) return;
    if (g_boxesKept) {
      g_boxes.push_back(text);
      return;
    }
  }
  // Outside the open period the box is shown on the calling thread, with the lock already
  // released.
  ui::AfxMessageBox(text, ui::MB_OK);
}

CExtractDlg::CExtractDlg() : ui::Dialog(ExtractDialogTemplate()) {}

BOOL CExtractDlg::OnInitDialog() {
  StartExtractProgress();
  return TRUE;
}

void CExtractDlg::StartExtractProgress() {
  m_ctrlProgress.SubclassItem(this, IDC_PROGRESS);
  m_ctrlProgress.ApplyPageStyle();
  // The old timer is stopped first, so a second start never leaves an earlier timer running.
  StopTimer();
  m_nTimer = SetTimer(IDT_EXTRACT_PROGRESS, kTickMs);
  SetChoice(m_szBarText, WizardText(*kExtractTexts.Find(u"Extract_info")));
}

void CExtractDlg::StopTimer() {
  if (m_nTimer) KillTimer(m_nTimer);
  m_nTimer = 0;
}

void CExtractDlg::OnTimer(ui::UINT_PTR) {
  // A message box runs its own message loop, so ticks keep arriving while one is open; without
  // this flag the boxes would be shown nested inside each other.
  if (m_bShowingBoxes) return;  // a tick inside a box's own loop
  const bool done = g_bExtractDone.load(std::memory_order_acquire) != 0;
  if (m_bClosing) {
    if (done) {
      StopTimer();
      EndDialog(ui::IDCANCEL);
    }
    return;
  }
  // Those asked for before `done` was seen too, one after the other, while
  // the window is not closed.
  m_bShowingBoxes = true;
  for (std::u16string text; !m_bClosing && TakeBox(&text);) ui::AfxMessageBox(text, ui::MB_OK);
  m_bShowingBoxes = false;
  if (m_bClosing) return;
  // Example: done is first seen at tick 50; the bar goes on to 200, and the next tick finds 200
  // and done and calls OnOK. When done is still unset at 200, the bar and the count restart from
  // 0.
  if (g_nExtractTick >= kFillTicks) {
    if (done) {
      StopTimer();
      OnOK();
      return;
    }
    m_ctrlProgress.SetPos(0);
    g_nExtractTick = 0;
  }
  ++g_nExtractTick;
  m_ctrlProgress.OnSetText(m_szBarText);
  m_ctrlProgress.StepIt();
}

void CExtractDlg::OnCancel() {
  g_bExtractStop.store(true, std::memory_order_release);
  m_bClosing = true;
  {
    std::lock_guard<std::mutex> lock(g_boxLock);
    // Boxes are dropped only while they are being kept; outside that period ShowExtractBox shows
    // each box directly.
    if (g_boxesKept) {
      g_boxesDropped = true;
      g_boxes.clear();
    }
  }
  // Otherwise the window stays open, and OnTimer ends it with IDCANCEL once the worker's done flag
  // is seen.
  if (g_bExtractDone.load(std::memory_order_acquire)) {
    StopTimer();
    EndDialog(ui::IDCANCEL);
  }
}
