// The VOP coding types, as the two bits of a VOP header give them, and the
// decoder's own mark for a VOP that is not coded (vop_coded 0). Shared by the
// decoder's vol.vop_coding_type and the encoder's header words.
#pragma once

enum : int { kIVop = 0, kPVop = 1, kBVop = 2, kSpriteVop = 3, kNotCodedVop = 4 };
