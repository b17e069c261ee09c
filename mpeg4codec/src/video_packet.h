// Video packets: a VOL with resync markers enabled may split each VOP's
// macroblocks into packets, each after the first opened by byte-alignment
// stuffing, a resync marker and a packet header (the number of its first
// macroblock, its quantiser and, optionally, a copy of the VOP header's
// fields). Prediction does not cross a packet boundary: neighbours in an
// earlier packet count as missing.
//
// The decoder finds each packet's end before it decodes the packet, from
// the next marker whose macroblock number follows on, so a damaged packet
// ends at that marker and decoding resumes there inside the picture.
#pragma once

#include <cstdint>

#include "decoder.h"

struct mrv_packet {
  int first;             // its first macroblock
  int end;               // the next packet's first macroblock; the VOP's count for the last packet
  uint64_t marker_bit;   // bit offset of the next packet's resync marker (0 for the last packet)
};

// Bits of the resync marker (its zeros and the closing one) in a VOP of the
// decoder's current coding type and forward f_code.
int mrv_resync_marker_bits(const mrv_decoder* dec);
// Bits of macroblock_number for a VOP of `count` macroblocks.
int mrv_macroblock_number_bits(int count);

// The reader's bit offset from the start of its data.
uint64_t mrv_bits_position(const mrv_bitstream* bs);
// Moves the reader to bit offset `bit` of its data (forward in place,
// backward by setting it on the data again).
void mrv_bits_seek(mrv_bitstream* bs, uint64_t bit);

// The packet that begins at macroblock `first` with the reader at its
// first macroblock's data: it runs to the next resync marker in the data
// whose macroblock number lies after `first` and inside the VOP, or to the
// VOP's end. Without resync markers a VOP is one packet.
mrv_packet mrv_find_packet(const mrv_decoder* dec, int first);
// Moves the reader onto the resync marker that ends `packet` and reads the
// next packet's header; returns the next packet's quantiser.
int mrv_read_packet_header(mrv_decoder* dec, const mrv_packet& packet);
