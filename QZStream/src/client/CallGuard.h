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
