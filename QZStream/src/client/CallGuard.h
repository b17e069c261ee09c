// What the exported calls do with an exception from below them (memory or
// descriptors that ran out): none leaves the library. Each such call ends in
//
//   int CClientKind::Call() try { ... } catch (...) { return CallFailed("Call", 0); }
//
// and so gives its documented failure result, with a debug line that names
// the call and the cause.
#pragma once

// Writes "qzstream: <call> failed: <cause>" to the debug sink and returns
// `failure`. Call it only inside a catch handler. Never throws: a line that
// cannot be had is dropped.
template <class Result>
Result CallFailed(const char* call, Result failure) noexcept;

void NoteCallFailure(const char* call) noexcept;

template <class Result>
Result CallFailed(const char* call, Result failure) noexcept {
  NoteCallFailure(call);
  return failure;
}

inline void CallFailed(const char* call) noexcept { NoteCallFailure(call); }

// `body()` as an exported call: its result, or `failure` (and the debug line)
// when an exception comes out of it. For the one-line calls that forward.
template <class Result, class Body>
Result GuardedCall(const char* call, Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return CallFailed(call, failure);
  }
}

template <class Body>
void GuardedCall(const char* call, Body body) noexcept {
  try {
    body();
  } catch (...) {
    CallFailed(call);
  }
}
