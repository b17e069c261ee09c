// Variable-length codes of the macroblock layer: macroblock type and chroma
// pattern (MCBPC), luma pattern (CBPY), intra DC size, motion vector
// differences and transform coefficients, as ISO/IEC 14496-2 tables them,
// with the readers that the macroblock code calls.
//
// The tables are constant except the coefficient lookup and the escape
// limits, which mrv_build_vlc_tables derives from the coefficient rows once
// per process (thread-safe); every decoder open calls it.
#pragma once

#include <cstdint>

#include "mrv/bitstream.h"

struct mrv_vlc {
  int16_t length;  // bits; 0 for an index that starts no code
  int16_t value;   // -1 for an index that starts no code
};

struct mrv_tcoef_row {
  uint8_t length;  // without the sign bit
  uint16_t code;
  uint8_t last;
  uint8_t run;
  int16_t level;
};

// Four bytes, so that the coefficient loop indexes the lookup with a shift.
struct mrv_coeff_entry {
  uint8_t length;  // without the sign bit
  uint8_t last;
  uint8_t run;
  int8_t level;  // 0: the 12 bits start no code of the table (nor the escape)
};
static_assert(sizeof(mrv_coeff_entry) == 4, "one word a lookup entry");

enum { MRV_TABLE_INTER = 0, MRV_TABLE_INTRA = 1 };
enum { MRV_SCAN_ZIGZAG = 0, MRV_SCAN_HORIZONTAL = 1, MRV_SCAN_VERTICAL = 2 };

extern const uint16_t mrv_scan_tables[3][64];
extern const mrv_vlc (&mrv_mcbpc_intra_table)[64];   // by the next 6 bits
extern const mrv_vlc (&mrv_mcbpc_inter_table)[512];  // by the next 9 bits; stuffing gives 255
extern const mrv_vlc (&mrv_cbpy_table)[64];          // by the next 6 bits, intra form
extern const mrv_vlc (&mrv_dc_size_luma_table)[8];   // the codes of up to 3 bits
extern const mrv_vlc (&mrv_motion_table)[4096];      // motion_code magnitude by the next 12 bits
extern const mrv_tcoef_row mrv_tcoef_inter[102];
extern const mrv_tcoef_row mrv_tcoef_intra[102];
extern const int16_t mrv_default_acdc[15];

// Filled by mrv_build_vlc_tables.
extern mrv_coeff_entry mrv_coeff_lookup[2][4096];  // [table][next 12 bits]
extern uint8_t mrv_max_level[2][2][64];            // [table][last][run]: LMAX of escape mode 1
extern uint8_t mrv_max_run[2][2][64];              // [table][last][level]: RMAX of escape mode 2

void mrv_build_vlc_tables();

// MCBPC: mode in bits 0..2, cbpc in bits 4..5; -1 for a code outside the
// table. Stuffing codes are consumed and skipped.
int mrv_read_mcbpc_intra(mrv_bitstream* bs);
int mrv_read_mcbpc_inter(mrv_bitstream* bs);
// CBPY (block 0 in bit 3); the inter form is 15 minus the intra form.
int mrv_read_cbpy(mrv_bitstream* bs, int intra);
int mrv_read_dc_size_luma(mrv_bitstream* bs);
int mrv_read_dc_size_chroma(mrv_bitstream* bs);
int mrv_read_dc_diff(mrv_bitstream* bs, int size);
// motion_code -32..32 (the sign included).
int mrv_read_motion_code(mrv_bitstream* bs);
