#include "dvrsim/mpeg4_source.h"

namespace dvrsim {

namespace {

// Reads bits most significant first; past the end it reads zeros and
// remembers that it ran out.
class BitReader {
 public:
  BitReader(const std::vector<BYTE>& b, size_t byteOffset) : b_(b), bit_(byteOffset * 8) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      const size_t byte = bit_ / 8;
      if (byte >= b_.size()) {
        ranOut_ = true;
        v <<= 1;
        continue;
      }
      v = (v << 1) | ((b_[byte] >> (7 - bit_ % 8)) & 1u);
    }
    return v;
  }
  bool RanOut() const { return ranOut_; }

 private:
  const std::vector<BYTE>& b_;
  size_t bit_;
  bool ranOut_ = false;
};

int BitsFor(uint32_t resolution) {
  int bits = 1;
  while ((1u << bits) < resolution) ++bits;
  return bits;
}

// The VOL fields up to the picture size, from the byte after the start code.
bool ReadVolSize(const std::vector<BYTE>& b, size_t at, int* width, int* height) {
  BitReader r(b, at);
  r.Read(1);  // random_accessible_vol
  r.Read(8);  // video_object_type_indication
  if (r.Read(1)) r.Read(4 + 3);  // verid, priority
  if (r.Read(4) == 15) r.Read(8 + 8);  // extended pixel aspect ratio
  if (r.Read(1)) {                     // vol_control_parameters
    r.Read(2 + 1);                     // chroma_format, low_delay
    if (r.Read(1)) r.Read(79);         // vbv_parameters
  }
  if (r.Read(2) != 0) return false;  // not rectangular
  r.Read(1);
  const uint32_t resolution = r.Read(16);
  r.Read(1);
  if (r.Read(1)) r.Read(BitsFor(resolution));  // fixed_vop_time_increment
  r.Read(1);
  const int w = static_cast<int>(r.Read(13));
  r.Read(1);
  const int h = static_cast<int>(r.Read(13));
  if (r.RanOut() || w == 0 || h == 0) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace

bool Mpeg4PictureSize(const std::vector<BYTE>& b, int* width, int* height) {
  for (size_t i = 0; i + 4 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (b[i + 3] & 0xF0) == 0x20)
      return ReadVolSize(b, i + 4, width, height);
  }
  return false;
}

bool LoadMpeg4Dvr(const std::string& path, const MediaOptions& options, ServerConfig* config, std::string* error) {
  Records records = LoadMpeg4(path, options, error);
  if (records.empty()) return false;
  // The stream's headers travel in front of its first VOP.
  int width = 0, height = 0;
  if (!Mpeg4PictureSize(records.front().payload, &width, &height)) {
    if (error) *error = path + " has no VOL header with a picture size before its first VOP";
    return false;
  }
  config->streams[0] = std::move(records);
  config->reply.codecType = 0;
  for (int s = 0; s < 2; ++s) {
    config->reply.width[s] = static_cast<WORD>(width);
    config->reply.height[s] = static_cast<WORD>(height);
  }
  return true;
}

}  // namespace dvrsim
