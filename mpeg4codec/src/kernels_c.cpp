// The portable kernel set.
#include "mrv/colorspace.h"
#include "mrv/kernels.h"

// The portable kernels touch no MMX registers, so this emms slot has nothing to clear; callers
// such as mrv_prepare_dc_idct still call the slot after a run of kernels, whichever set filled it.
void mrv_emms_c() {}

// Fills the slots with portable variants; the tier installers replace only the slots they have
// variants for, so this must run first on the table.
void mrv_kernels_portable(mrv_kernel_table* table) {
  table->emms = mrv_emms_c;
  table->idct = mrv_idct_c;
  table->fdct = mrv_fdct_c;

  // Encoder and decoder interpolators share one function here; a higher set may still install them
  // apart.
  table->interpolate8x8_h = table->enc_interpolate8x8_h = mrv_interpolate8x8_h_c;
  table->interpolate8x8_v = table->enc_interpolate8x8_v = mrv_interpolate8x8_v_c;
  table->interpolate8x8_hv = table->enc_interpolate8x8_hv = mrv_interpolate8x8_hv_c;
  table->interpolate16x16_h = table->enc_interpolate16x16_h = mrv_interpolate16x16_h_c;
  table->interpolate16x16_v = table->enc_interpolate16x16_v = mrv_interpolate16x16_v_c;
  table->interpolate16x16_hv = table->enc_interpolate16x16_hv = mrv_interpolate16x16_hv_c;

  table->add_residual8x8 = mrv_add_residual8x8_c;
  table->sub_prediction8x8 = mrv_sub_prediction8x8_c;
  table->block_cbp = mrv_block_cbp_c;
  table->sad8 = mrv_sad8_c;
  table->dev16 = mrv_dev16_c;
  table->sad16 = mrv_sad16_c;

  table->quant_dequant_inter = mrv_quant_dequant_inter_c;
  table->dequant_intra = mrv_dequant_intra_c;
  table->quant_inter = mrv_quant_inter_c;
  table->dequant_inter = mrv_dequant_inter_c;
  table->quant_intra = mrv_quant_intra_c;

  // The _b slots take the same function as their plain slots.
  table->transfer_8to16copy = table->transfer_8to16copy_b = mrv_transfer_8to16copy_c;
  table->transfer_16to8copy = mrv_transfer_16to8copy_c;
  table->copy8x8 = mrv_copy8x8_c;
  table->transfer_8to16_line = table->transfer_8to16_line_b = mrv_transfer_8to16_line_c;
  table->transfer_16to8copy_max255 = mrv_transfer_16to8copy_max255_c;
  table->transfer_16to8_line = mrv_transfer_16to8_line_c;
  table->transfer_16to8_line_max255 = mrv_transfer_16to8_line_max255_c;

  table->frame_average_add = mrv_frame_average_add_c;
  table->frame_average_remove = mrv_frame_average_remove_c;
  table->frame_average_update = mrv_frame_average_update_c;
  table->frame_average_div4 = mrv_frame_average_div4_c;
  table->frame_average_div5 = mrv_frame_average_div5_c;
  table->frame_average_update_div5 = mrv_frame_average_update_div5_c;
  table->change_map = mrv_change_map_c;

  table->yv12_copy = mrv_yv12_copy;
// For each name that MRV_CONVERTER_FORMATS passes, installs four converters: planar to the name,
// planar to the name with the i suffix, and both back to planar.
#define MRV_INSTALL_CONVERTERS(name)                      \
  table->planar_to_##name = mrv_planar_to_##name;         \
  table->planar_to_##name##i = mrv_planar_to_##name##i;   \
  table->name##_to_planar = mrv_##name##_to_planar;       \
  table->name##i_to_planar = mrv_##name##i_to_planar;
  MRV_CONVERTER_FORMATS(MRV_INSTALL_CONVERTERS)
#undef MRV_INSTALL_CONVERTERS
  mrv_colour_tables_init();
  // Runs last, so any slot it sets overrides the assignments above.
  mrv_kernels_rounding1_c(table);
}
