// Fault injection for the display layer's creating calls.
//
// Every call that makes an object (Direct3DCreate9, CreateDevice,
// CreateOffscreenPlainSurface, CreateAdditionalSwapChain, CreateFontA/W,
// D3DXCreateFont, D3DXCreateLine, LoadImageA) asks the table here first, so a
// test can make the N-th one fail the way the real call fails: a null object
// or the call's failure result (D3DERR_OUTOFVIDEOMEMORY, E_OUTOFMEMORY,
// D3DERR_NOTAVAILABLE). Device loss is simulated on the device itself
// (IDirect3DDevice9::SimulateDeviceLost).
#pragma once

namespace gfx {
namespace testing {

enum class Create { Direct3D, Device, Surface, SwapChain, GdiFont, Font, Line, Bitmap, Any };

// While alive, makes calls number `nth` .. `nth + times - 1` (1-based,
// counted from construction) of kind `which` fail; Create::Any counts every
// creating call together. One injection at a time in the process.
class FailCreate {
 public:
  explicit FailCreate(Create which, int nth = 1, int times = 1);
  ~FailCreate();
  FailCreate(const FailCreate&) = delete;
  FailCreate& operator=(const FailCreate&) = delete;
  // Calls of the kind seen so far.
  int Calls() const;
};

}  // namespace testing

namespace detail {
// True when this creating call of kind `which` is to fail.
bool ShouldFail(testing::Create which);
}  // namespace detail
}  // namespace gfx
