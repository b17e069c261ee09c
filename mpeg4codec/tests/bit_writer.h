// Test support: an MSB-first bit writer and writers of the stream headers
// with every field settable, so that each refusal can be built on purpose.
#pragma once

#include <cstdint>
#include <vector>

namespace mrvtest {

// Bits gather in acc_, highest first, until eight are held; each full byte then moves to out_.
// BitCount and Finish also take in the partial byte, so a test can measure or end the stream at
// any bit.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits) {
    // Writes the low `bits` bits of value, highest first. Higher bits are dropped, so Put(5, 2)
    // writes 01, and a width of 0 writes nothing.
    for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
    return *this;
  }
  // The standard's stuffing before a start code: a 0, then 1s to the byte boundary.
  BitWriter& Stuff() {
    // Always writes at least one bit. When the writer is already on a byte boundary, the 0 starts
    // a new byte and seven 1s complete it.
    PutBit(0);
    while (count_ != 0) PutBit(1);
    return *this;
  }
  BitWriter& StartCode(uint32_t code) {
    // Stuffs only when the writer is not aligned, so a start code that follows aligned data comes
    // right after it.
    if (count_ != 0) Stuff();
    return Put(code, 32);
  }
  BitWriter& Bytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Put(b, 8);
    return *this;
  }
  size_t BitCount() const { return out_.size() * 8 + size_t(count_); }
  // The bytes written, the last one padded with zero bits.
  std::vector<uint8_t> Finish() const {
    std::vector<uint8_t> bytes = out_;
    // The partial byte's bits move to the top and zeros fill the rest: three pending bits 101 give
    // 10100000.
    if (count_ != 0) bytes.push_back(uint8_t(acc_ << (8 - count_)));
    return bytes;
  }

 private:
  void PutBit(uint32_t bit) {
    // acc_ holds only the count_ pending bits, because it is cleared each time a byte is complete.
    acc_ = (acc_ << 1) | bit;
    if (++count_ == 8) {
      out_.push_back(uint8_t(acc_));
      acc_ = 0;
      count_ = 0;
    }
  }
  std::vector<uint8_t> out_;
  uint32_t acc_ = 0;
  int count_ = 0;
};

struct VoHeader {
  int is_identifier = 0;
  int verid = 1;
  int priority = 1;
  int type = 1;  // video
  int signal_type = 0;
};

struct VolHeader {
  uint32_t start_code = 0x120;
  int object_verid = 1;  // the visual object's verid the layer inherits when it has no identifier
  int type_indication = 1;
  int is_identifier = 0;
  int layer_verid = 1;
  int layer_priority = 1;
  int aspect = 1;
  int control_parameters = 0;
  int low_delay = 1;
  int vbv = 0;
  int shape = 0;
  int resolution = 25;
  int fixed_rate = 0;
  int fixed_increment = 1;
  int width = 352;
  int height = 288;
  int interlaced = 0;
  int obmc_disable = 1;
  int sprite = 0;
  int warping_points = 0;
  int warping_accuracy = 0;
  int brightness_change = 0;
  int not_8_bit = 0;
  int quant_precision = 5;
  int bits_per_pixel = 8;
  int quant_type = 0;
  int load_intra = 0;
  int load_inter = 0;
  int quarter_sample = 0;
  int complexity_disable = 1;
  int resync_disable = 1;
  int partitioned = 0;
  int reversible_vlc = 0;
  int newpred = 0;
  int reduced = 0;
  int scalability = 0;

  // This verid decides WriteVol's conditional fields: the layer's own when it has an identifier,
  // else the one inherited from the object.
  int EffectiveVerid() const { return is_identifier ? layer_verid : object_verid; }
};

struct VopHeader {
  int type = 0;
  int modulo_ones = 0;
  int increment = 0;
  int coded = 1;
  int rounding = 0;
  int dc_thr = 0;
  int quant = 3;
  int fcode_forward = 1;
  int fcode_backward = 1;
};

// The bit length of resolution - 1, but at least 1. For 25, the value 24 needs 5 bits; for a
// resolution of 1 or 2 the result is 1.
inline int TimeBits(int resolution) {
  int bits = 0;
  for (int v = resolution - 1; v > 0; v >>= 1) ++bits;
  return bits > 0 ? bits : 1;
}

inline void WriteVos(BitWriter& w, int profile) { w.StartCode(0x1B0).Put(uint32_t(profile), 8); }

inline void WriteVo(BitWriter& w, const VoHeader& vo) {
  w.StartCode(0x1B5).Put(uint32_t(vo.is_identifier), 1);
  if (vo.is_identifier) w.Put(uint32_t(vo.verid), 4).Put(uint32_t(vo.priority), 3);
  w.Put(uint32_t(vo.type), 4).Put(uint32_t(vo.signal_type), 1);
}

inline void WriteVol(BitWriter& w, const VolHeader& v) {
  w.StartCode(v.start_code).Put(0, 1).Put(uint32_t(v.type_indication), 8).Put(uint32_t(v.is_identifier), 1);
  if (v.is_identifier) w.Put(uint32_t(v.layer_verid), 4).Put(uint32_t(v.layer_priority), 3);
  w.Put(uint32_t(v.aspect), 4).Put(uint32_t(v.control_parameters), 1);
  if (v.control_parameters) w.Put(1, 2).Put(uint32_t(v.low_delay), 1).Put(uint32_t(v.vbv), 1);
  w.Put(uint32_t(v.shape), 2).Put(1, 1).Put(uint32_t(v.resolution), 16).Put(1, 1).Put(uint32_t(v.fixed_rate), 1);
  if (v.fixed_rate) w.Put(uint32_t(v.fixed_increment), TimeBits(v.resolution));
  w.Put(1, 1).Put(uint32_t(v.width), 13).Put(1, 1).Put(uint32_t(v.height), 13).Put(1, 1);
  w.Put(uint32_t(v.interlaced), 1).Put(uint32_t(v.obmc_disable), 1);
  const int verid = v.EffectiveVerid();
  // The sprite field is 1 bit wide for verid 1 and 2 bits otherwise. The warping fields follow
  // only when it holds 2.
  w.Put(uint32_t(v.sprite), verid == 1 ? 1 : 2);
  if (v.sprite == 2) {
    w.Put(uint32_t(v.warping_points), 6).Put(uint32_t(v.warping_accuracy), 2).Put(uint32_t(v.brightness_change), 1);
  }
  w.Put(uint32_t(v.not_8_bit), 1);
  if (v.not_8_bit) w.Put(uint32_t(v.quant_precision), 4).Put(uint32_t(v.bits_per_pixel), 4);
  w.Put(uint32_t(v.quant_type), 1);
  if (v.quant_type) w.Put(uint32_t(v.load_intra), 1).Put(uint32_t(v.load_inter), 1);
  // Written only when the effective verid is not 1, as are newpred and reduced below.
  if (verid != 1) w.Put(uint32_t(v.quarter_sample), 1);
  w.Put(uint32_t(v.complexity_disable), 1).Put(uint32_t(v.resync_disable), 1).Put(uint32_t(v.partitioned), 1);
  if (v.partitioned) w.Put(uint32_t(v.reversible_vlc), 1);
  if (verid != 1) w.Put(uint32_t(v.newpred), 1).Put(uint32_t(v.reduced), 1);
  w.Put(uint32_t(v.scalability), 1);
}

// resolution and quant_precision must be those of the VOL the picture belongs to, since they set
// the widths of the increment and quant fields. The defaults match VolHeader's.
inline void WriteVop(BitWriter& w, const VopHeader& p, int resolution = 25, int quant_precision = 5) {
  w.StartCode(0x1B6).Put(uint32_t(p.type), 2);
  // modulo_ones 1 bits, then the 0 that ends them.
  for (int i = 0; i < p.modulo_ones; ++i) w.Put(1, 1);
  w.Put(0, 1).Put(1, 1).Put(uint32_t(p.increment), TimeBits(resolution)).Put(1, 1).Put(uint32_t(p.coded), 1);
  // A VOP that is not coded ends right after its coded flag.
  if (!p.coded) return;
  // Rounding is written only for type 1, the forward fcode for any type but 0, and the backward
  // fcode only for type 2.
  if (p.type == 1) w.Put(uint32_t(p.rounding), 1);
  w.Put(uint32_t(p.dc_thr), 3).Put(uint32_t(p.quant), quant_precision);
  if (p.type != 0) w.Put(uint32_t(p.fcode_forward), 3);
  if (p.type == 2) w.Put(uint32_t(p.fcode_backward), 3);
}

// A visual object sequence, a visual object and `vol`, stuffed to a byte.
inline BitWriter GoodSequence(const VolHeader& vol = VolHeader()) {
  // The writer is returned, not finished, so a test can append VOPs to it. The last Stuff adds a
  // whole byte when the VOL already ended on a boundary.
  BitWriter w;
  WriteVos(w, 1);
  WriteVo(w, VoHeader());
  w.StartCode(0x100);
  WriteVol(w, vol);
  w.Stuff();
  return w;
}

}  // namespace mrvtest
