// qzview's playback mode and the keys of its window.
#pragma once

#include <string>
#include <vector>

#include "core/compat.h"

class CFactoryManager;
class CVideoRender;

namespace qzview {

struct PlayOptions {
  int rate = 1;         // play rate at the start
  int pauseAtMs = -1;   // pause every file this long after the start; -1: never
  int steps = 0;        // single steps taken, 200 ms apart, after that pause
  bool untilSettled = false;  // also end once the pause and its steps are taken
};

// The window's handler. Esc and closing the window ask to quit; in the
// playback mode space pauses and resumes every file, S or the right arrow
// single-steps, + and - change the play rate (1..16).
LRESULT OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool QuitRequested();
// The screens whose client has sent MSG_SERVER_LOST since the last call,
// each once, in the order heard.
std::vector<int> TakeLostScreens();

// Plays each file in its own tile of `render` (tile i for file i) until
// every file has ended (with untilSettled, or the pause and its steps are
// taken), `seconds` have passed or a quit is asked for (also
// by `interrupted`). The files' messages go to `window`. Returns the number
// of files that played.
int PlayFiles(CFactoryManager* manager, CVideoRender* render, HWND window, const std::vector<std::string>& files,
              const PlayOptions& options, int seconds, const volatile bool* interrupted);

}  // namespace qzview
