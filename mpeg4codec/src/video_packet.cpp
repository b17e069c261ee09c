// Video packets: finding each packet's end and reading the packet headers.
#include "video_packet.h"

#include "vop_type.h"

namespace {


const uint8_t* Data(const mrv_bitstream* bs) {
  return reinterpret_cast<const uint8_t*>(bs->start + (bs->initpos >> 3));
}

// n bits (0..32) at bit offset `bit` of the data; zeros past its end.
uint32_t BitsAt(const mrv_bitstream* bs, uint64_t bit, int n) {
  const uint8_t* data = Data(bs);
  uint64_t window = 0;
  const uint64_t first = bit >> 3;
  for (uint64_t b = first; b < first + 8; ++b) window = (window << 8) | (b < bs->length ? data[b] : 0);
  return n == 0 ? 0 : uint32_t((window << (bit & 7)) >> (64 - n));
}

}  // namespace

int mrv_resync_marker_bits(const mrv_decoder* dec) {
  const int type = dec->vol.vop_coding_type;
  if (type == kIVop) return 17;
  int fcode = dec->vop.vop_fcode_forward;
  if (type == kBVop && dec->vop.vop_fcode_backward > fcode) fcode = dec->vop.vop_fcode_backward;
  if (fcode < 1 || fcode > 7) fcode = 1;
  return 16 + fcode;
}

int mrv_macroblock_number_bits(int count) {
  int bits = 0;
  for (unsigned v = count > 1 ? unsigned(count - 1) : 0; v != 0; v >>= 1) ++bits;
  return bits > 0 ? bits : 1;
}

uint64_t mrv_bits_position(const mrv_bitstream* bs) {
  return 8 * uint64_t(bs->tail - bs->start) + bs->pos - bs->initpos;
}

void mrv_bits_seek(mrv_bitstream* bs, uint64_t bit) {
  uint64_t at = mrv_bits_position(bs);
  if (bit < at) {
    mrv_bits_init(bs, Data(bs), int(bs->length));
    at = 0;
  }
  for (uint64_t left = bit - at; left > 0;) {
    const uint32_t n = left > 32 ? 32 : uint32_t(left);
    mrv_bits_skip(bs, n);
    left -= n;
  }
}

mrv_packet mrv_find_packet(const mrv_decoder* dec, int first) {
  const int count = dec->mb_width * dec->mb_height;
  mrv_packet packet{first, count, 0};
  if (dec->vol.resync_marker_disable || first >= count - 1) return packet;
  const mrv_bitstream* bs = &dec->bs;
  const uint8_t* data = Data(bs);
  const int marker = mrv_resync_marker_bits(dec);
  const int number_bits = mrv_macroblock_number_bits(count);
  // The packet holds at least one bit and the stuffing before the marker at
  // least one, so the marker starts at the next byte at the earliest.
  for (uint64_t b = (mrv_bits_position(bs) >> 3) + 1; b + 2 < bs->length; ++b) {
    if (data[b] != 0 || data[b + 1] != 0) continue;
    if (data[b + 2] == 1) break;  // a start code: the VOP ends here
    if ((data[b + 2] >> (24 - marker)) != 1) continue;
    // Stuffing is a zero and then ones up to the byte boundary.
    if (data[b - 1] == 0xFF) continue;
    const int number = int(BitsAt(bs, 8 * b + uint64_t(marker), number_bits));
    if (number > first && number < count) {
      packet.end = number;
      packet.marker_bit = 8 * b;
      return packet;
    }
  }
  return packet;
}

int mrv_read_packet_header(mrv_decoder* dec, const mrv_packet& packet) {
  mrv_bitstream* bs = &dec->bs;
  const int count = dec->mb_width * dec->mb_height;
  mrv_bits_seek(bs, packet.marker_bit + uint64_t(mrv_resync_marker_bits(dec)));
  mrv_bits_skip(bs, uint32_t(mrv_macroblock_number_bits(count)));
  int quant = int(mrv_bits_read(bs, uint32_t(dec->vol.quant_precision)));
  if (quant == 0) quant = 1;
  if (mrv_bits_read(bs, 1)) {  // header_extension_code: the VOP header's fields again
    while (mrv_bits_read(bs, 1)) {
    }  // modulo_time_base; reads past the data give zeros
    mrv_bits_skip(bs, 1);
    mrv_bits_skip(bs, mrv_time_increment_bits(dec->vol.vop_time_increment_resolution));
    mrv_bits_skip(bs, 1);
    const int type = int(mrv_bits_read(bs, 2));
    mrv_bits_skip(bs, 3);  // intra_dc_vlc_thr
    if (type != kIVop) mrv_bits_skip(bs, 3);
    if (type == kBVop) mrv_bits_skip(bs, 3);
  }
  return quant;
}
