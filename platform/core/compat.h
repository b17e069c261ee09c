// The Windows scalar types that exported signatures and records use.
//
// Widths follow the 32-bit Windows model the system was written for: DWORD,
// LONG, UINT and friends are 32 bits wide on every build. Pointer-sized message
// parameters (WPARAM, LPARAM, LRESULT) are pointer-sized here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace msg {
class MsgTarget;

// A window handle. Each target has a serial number of its own, never given
// to another target in the process, and its handle is that number: a handle
// kept after its target is destroyed names no target, even one made later
// at the same address. A target's address converts to its handle, so
// `&window` is the handle of a window that lives; null is no handle.
class Hwnd {
 public:
  Hwnd() = default;  // as a plain pointer: value-initialised, null
  constexpr Hwnd(std::nullptr_t) : serial_(0) {}
  Hwnd(const MsgTarget* target);  // the handle of a live target (null: none)
  uint64_t Serial() const { return serial_; }
  explicit operator bool() const { return serial_ != 0; }
  friend bool operator==(Hwnd a, Hwnd b) { return a.serial_ == b.serial_; }
  friend bool operator!=(Hwnd a, Hwnd b) { return a.serial_ != b.serial_; }

 private:
  uint64_t serial_;
};
}  // namespace msg

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char16_t WCHAR;  // UTF-16 code unit; wchar_t is 32-bit on Linux
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef int32_t HRESULT;
typedef void* HANDLE;
typedef msg::Hwnd HWND;  // a window handle names a host message target

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INFINITE 0xFFFFFFFFu

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
constexpr BYTE LOBYTE(WORD w) { return static_cast<BYTE>(w & 0xFF); }
constexpr BYTE HIBYTE(WORD w) { return static_cast<BYTE>(w >> 8); }

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(UINT) == 4, "32-bit model");
static_assert(sizeof(WCHAR) == 2, "wide text is UTF-16");
static_assert(sizeof(HWND) == 8 && std::is_trivially_copyable<HWND>::value, "a handle is one atomic word");
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*),
              "message parameters carry pointers");
