// The MPEG-4 encoder record. It is registered so that the list holds both
// records, but this build has no encoder behind it: its init fails, so no
// context can be opened on it.
#include "registry.h"

int mrv_encoder_init(mrv_codec_context*) { return MRV_ERR_NO_OPERATION; }
int mrv_encoder_encode(mrv_codec_context*, uint8_t*, int, mrv_enc_frame*) { return MRV_ERR_NO_OPERATION; }
int mrv_encoder_close(mrv_codec_context*) { return 0; }

mrv_codec mrv_mpeg4_encoder = {
    mrv_mpeg4_name, 0, MRV_ID_MPEG4_ENCODER, 11376, mrv_encoder_init, mrv_encoder_encode,
    mrv_encoder_close, nullptr, 8, 0, nullptr,
};
