// What mrv_open needs of the registry.
#pragma once

#include "mrv/codec.h"

// The first listed record with an encode or decode operation and this id.
const mrv_codec* mrv_find_openable(int id);

// "mpeg4": the name both records share.
extern const char mrv_mpeg4_name[];
