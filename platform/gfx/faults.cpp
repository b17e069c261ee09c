/*
 * Holds one process-wide injection, set by a FailCreate and reset by its destructor, all under
 * g_m. Each creating call asks ShouldFail, which counts only calls of the chosen kind while an
 * injection is active and fails those whose count lies between first and last.
 */
#include "gfx/faults.h"

#include <mutex>

namespace gfx {
namespace {

struct Injection {
  bool active = false;
  testing::Create which = testing::Create::Any;
  int first = 0, last = 0, calls = 0;
};

std::mutex g_m;
Injection g_injection;  // guarded by g_m

}  // namespace

namespace testing {

FailCreate::FailCreate(Create which, int nth, int times) {
  std::lock_guard<std::mutex> lock(g_m);
  // Example: nth 2 and times 3 give first 2 and last 4, so matching calls two to four fail.
  g_injection = Injection{true, which, nth, nth + times - 1, 0};
}

FailCreate::~FailCreate() {
  std::lock_guard<std::mutex> lock(g_m);
  g_injection = Injection{};
}

int FailCreate::Calls() const {
  std::lock_guard<std::mutex> lock(g_m);
  return g_injection.calls;
}

}  // namespace testing

namespace detail {

bool ShouldFail(testing::Create which) {
  std::lock_guard<std::mutex> lock(g_m);
  Injection& in = g_injection;
  if (!in.active || (in.which != testing::Create::Any && in.which != which)) return false;
  ++in.calls;
  return in.calls >= in.first && in.calls <= in.last;
}

}  // namespace detail
}  // namespace gfx
