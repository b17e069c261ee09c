// CVideoRender: the three fixed pictures that can stand in for video, and
// the BGRx to YUY2 conversion that makes them.
//
// Each picture is kept as 352 x 288 YUY2 bytes and, while a device exists,
// as a surface of that size; showing one stretches that surface into the
// channel's tile, so a channel of any picture size shows it whole and
// nothing reads outside it.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "VideoRender.h"
#include "gfx/d3d9.h"
#include "gfx/gdi.h"

using namespace gfx;

namespace {

constexpr int kPictureWidth = 352;
constexpr int kPictureHeight = 288;
constexpr size_t kPictureBytes = kPictureWidth * kPictureHeight * 2;  // 202,752
constexpr LONG kBitmapBytes = kPictureWidth * kPictureHeight * 4;     // 405,504

int Clamp255(int v) { return std::min(255, std::max(0, v)); }

}  // namespace

void CVideoRender::ConvertBgrxToYuy2(unsigned char* dst, const unsigned char* src, int width, int height) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  for (int row = 0; row < height; ++row) {
    const unsigned char* in = src + static_cast<size_t>(row) * width * 4;
    unsigned char* out = dst + static_cast<size_t>(row) * width * 2;
    for (int x = 0; x + 1 < width; x += 2, in += 8, out += 4) {
      int y[2], u[2], v[2];
      for (int i = 0; i < 2; ++i) {
        const int B = in[4 * i], G = in[4 * i + 1], R = in[4 * i + 2];
        y[i] = Clamp255((9798 * R + 19235 * G + 3736 * B) / 32768);
        u[i] = Clamp255((-4784 * R - 9437 * G + 14221 * B) / 32768 + 128);
        v[i] = Clamp255((20218 * R - 16941 * G - 3277 * B) / 32768 + 128);
      }
      out[0] = static_cast<unsigned char>(y[0]);
      out[1] = static_cast<unsigned char>((u[0] + u[1]) / 2);
      out[2] = static_cast<unsigned char>(y[1]);
      out[3] = static_cast<unsigned char>((v[0] + v[1]) / 2);
    }
  }
}

void CVideoRender::LoadPicture(const char* path, unsigned char** picture) {
  if (!path || !picture) return;
  delete[] *picture;
  *picture = nullptr;
  HBITMAP bitmap = LoadImageA(nullptr, path, IMAGE_BITMAP, kPictureWidth, kPictureHeight,
                              LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  if (!bitmap) return;
  std::unique_ptr<unsigned char[]> yuy2(new (std::nothrow) unsigned char[kPictureBytes]);
  std::unique_ptr<unsigned char[]> bits(new (std::nothrow) unsigned char[kBitmapBytes]);
  // A bitmap that gives fewer bits than a whole picture is not used.
  if (yuy2 && bits && GetBitmapBits(bitmap, kBitmapBytes, bits.get()) == kBitmapBytes) {
    ConvertBgrxToYuy2(yuy2.get(), bits.get(), kPictureWidth, kPictureHeight);
    *picture = yuy2.release();
  }
  DeleteObject(bitmap);
}

void CVideoRender::CreatePictureSurfacesLocked() {
  if (!m_pDevice) return;
  for (int i = 0; i < 3; ++i) {
    if (!m_pPicture[i] || m_pPictureSurface[i]) continue;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(m_pDevice->CreateOffscreenPlainSurface(kPictureWidth, kPictureHeight, D3DFMT_YUY2, D3DPOOL_DEFAULT,
                                                      &surface, nullptr)))
      continue;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, 0)) || !locked.pBits) {
      surface->Release();
      continue;
    }
    for (int row = 0; row < kPictureHeight; ++row)
      std::copy_n(m_pPicture[i] + static_cast<size_t>(row) * kPictureWidth * 2, kPictureWidth * 2,
                  static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch);
    surface->UnlockRect();
    m_pPictureSurface[i] = surface;
  }
}

void CVideoRender::ShowPicture(int channel, int kind) {
  const int index = kind == 1 ? 0 : (kind == 2 ? 1 : 2);
  if (!m_bDrawing || !m_pPicture[index]) return;
  std::shared_lock<CRenderLock> lock(m_lock);
  DrawChannelLocked(Scene{channel, m_pPictureSurface[index], nullptr, false, nullptr, true, false, false, true});
}
