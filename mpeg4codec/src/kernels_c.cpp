// The portable kernel set.
#include "mrv/kernels.h"

void mrv_emms_c() {}

void mrv_kernels_portable(mrv_kernel_table* table) {
  // Slots whose portable kernels are not written yet hold the pending
  // stand-in; each kernel replaces its line here as it lands.
#define MRV_PENDING(type, name) table->name = mrv_kernel_pending<type>::run;
  MRV_KERNEL_SLOTS(MRV_PENDING)
#undef MRV_PENDING
  table->emms = mrv_emms_c;
  mrv_kernels_rounding1_c(table);
}
