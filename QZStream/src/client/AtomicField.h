// Plain fields of the exported classes that the host's thread and a client's
// worker threads share (play state, flags, screen id, window handles): every
// access goes through these, so each read and write is one atomic operation.
#pragma once

template <class T>
inline T LoadShared(const T& field) {
  T value;
  __atomic_load(&field, &value, __ATOMIC_ACQUIRE);
  return value;
}

template <class T, class V>
inline void StoreShared(T& field, V value) {
  T v = static_cast<T>(value);
  __atomic_store(&field, &v, __ATOMIC_RELEASE);
}

// Replaces `expected` by `desired`; true when the field held `expected`.
template <class T>
inline bool CompareAndSwapShared(T& field, T expected, T desired) {
  return __atomic_compare_exchange(&field, &expected, &desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
