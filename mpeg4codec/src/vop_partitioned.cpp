// Data-partitioned packets. Each packet of such a VOP holds its macroblocks
// three times over: first their types (and the quantiser changes and intra
// DCs of an I-VOP, or the vectors of a P-VOP) up to a marker, then their
// patterns (and the quantiser changes and intra DCs of a P-VOP), then their
// coefficients. The first two partitions are read into the macroblock
// records; the pictures are made while the third is read.
#include <cstring>

#include "macroblock.h"
#include "video_packet.h"
#include "vlc.h"
#include "vop_type.h"

namespace {

constexpr uint32_t kDcMarker = 0x6B001;      // 19 bits, ends an I-VOP packet's first partition
constexpr uint32_t kMotionMarker = 0x1F001;  // 17 bits, ends a P-VOP packet's first partition
constexpr int kAcPred = 1;                   // the ac_pred_flag in the record's dquant word

bool Overran(const mrv_decoder* dec, uint64_t marker_bit) {
  return marker_bit != 0 && mrv_bits_position(&dec->bs) >= marker_bit;
}

// The intra DCs of a macroblock, when they are coded apart at the running
// quantiser, into its blocks' pred_values until the macroblock is made.
void ReadDcs(mrv_decoder* dec, mrv_macroblock& mb) {
  if (!mrv_intra_dc_apart(dec)) return;
  mb.dquant |= MRV_PARTITION_DC_APART;
  for (int i = 0; i < 6; ++i) mb.pred_values[i][0] = int16_t(mrv_read_intra_dc(&dec->bs, i));
}

bool ReadIntraTypes(mrv_decoder* dec, int first, int end, int* quant) {
  for (int index = first; index < end; ++index) {
    mrv_macroblock& mb = dec->mbs[index];
    const int mcbpc = mrv_read_mcbpc_intra(&dec->bs);
    if (mcbpc < 0) return false;
    mb.mode = (mcbpc & 7) == MRV_MODE_INTRA_Q ? MRV_MODE_INTRA_Q : MRV_MODE_INTRA;
    mb.cbp = (mcbpc >> 4) & 3;
    mb.dquant = 0;
    std::memset(mb.mvs, 0, sizeof mb.mvs);
    mrv_update_quant(dec, quant, mb.mode);
    mb.quant = *quant;
    ReadDcs(dec, mb);
  }
  return true;
}

bool ReadIntraPatterns(mrv_decoder* dec, int first, int end) {
  for (int index = first; index < end; ++index) {
    mrv_macroblock& mb = dec->mbs[index];
    mb.dquant |= int(mrv_bits_read(&dec->bs, 1)) * kAcPred;
    const int cbpy = mrv_read_cbpy(&dec->bs, 1);
    if (cbpy < 0) return false;
    mb.cbp |= cbpy * 4;
  }
  return true;
}

bool ReadInterTypes(mrv_decoder* dec, int first, int end) {
  for (int index = first; index < end; ++index) {
    mrv_macroblock& mb = dec->mbs[index];
    std::memset(mb.mvs, 0, sizeof mb.mvs);
    mb.dquant = 0;
    mb.cbp = 0;
    if (mrv_bits_read(&dec->bs, 1)) {
      mb.mode = MRV_MODE_NOT_CODED;
      continue;
    }
    const int mcbpc = mrv_read_mcbpc_inter(&dec->bs);
    if (mcbpc < 0 || (mcbpc & 7) > MRV_MODE_INTRA_Q) return false;
    mb.mode = mcbpc & 7;
    mb.cbp = (mcbpc >> 4) & 3;
    if (mb.mode < MRV_MODE_INTRA) mrv_read_mvs(dec, index % dec->mb_width, index / dec->mb_width);
  }
  return true;
}

bool ReadInterPatterns(mrv_decoder* dec, int first, int end, int* quant) {
  for (int index = first; index < end; ++index) {
    mrv_macroblock& mb = dec->mbs[index];
    if (mb.mode == MRV_MODE_NOT_CODED) {
      mb.quant = *quant;
      continue;
    }
    const bool intra = mb.mode >= MRV_MODE_INTRA;
    if (intra) mb.dquant |= int(mrv_bits_read(&dec->bs, 1)) * kAcPred;
    const int cbpy = mrv_read_cbpy(&dec->bs, intra);
    if (cbpy < 0) return false;
    mb.cbp |= cbpy * 4;
    mrv_update_quant(dec, quant, mb.mode);
    mb.quant = *quant;
    if (intra) ReadDcs(dec, mb);
  }
  return true;
}

}  // namespace

bool mrv_decode_partitioned_packet(mrv_decoder* dec, int first, int end, uint64_t marker_bit, int* quant) {
  const bool ivop = dec->vol.vop_coding_type == kIVop;
  bool good = ivop ? ReadIntraTypes(dec, first, end, quant) : ReadInterTypes(dec, first, end);
  good = good && mrv_bits_read(&dec->bs, ivop ? 19 : 17) == (ivop ? kDcMarker : kMotionMarker);
  good = good && (ivop ? ReadIntraPatterns(dec, first, end) : ReadInterPatterns(dec, first, end, quant));
  good = good && !Overran(dec, marker_bit);
  // A packet whose first partitions are damaged is concealed whole; one
  // whose coefficients run into the next packet from there on.
  for (int index = first; index < end; ++index) {
    const int x = index % dec->mb_width, y = index / dec->mb_width;
    const mrv_macroblock& mb = dec->mbs[index];
    if (!good) {
      mrv_conceal_mb(dec, x, y);
    } else if (mb.mode == MRV_MODE_NOT_CODED) {
      mrv_copy_mbs(&dec->cur, &dec->ref, x, y, 1);
    } else if (mb.mode >= MRV_MODE_INTRA) {
      mrv_decode_intra_mb(dec, &dec->cur, x, y, mb.dquant & kAcPred);
    } else {
      mrv_decode_inter_mb(dec, &dec->cur, &dec->ref, x, y);
    }
    good = good && !Overran(dec, marker_bit);
  }
  return good;
}
