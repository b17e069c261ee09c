// The MPEG-4 part 2 codec library: codec records, the registry, the codec
// context and the picture record, and the 64-byte-aligned allocator.
//
// A caller zeroes a `mrv_codec_context` (or fills it with
// mrv_context_defaults), sets `codec_id` and the fields the codec reads, and
// calls mrv_open. Each compressed buffer goes to mrv_decode_video; the
// context and its private state belong to the caller's thread from open to
// close (one thread at a time per context). The context must stay in place
// while it is open: the private state points back into it.
//
// Results: 0 or a positive count for success, negative codes for failure
// (see mrv_result and mrv_header_error). No call throws.
#pragma once

#include <cstddef>
#include <cstdint>

struct mrv_codec_context;
struct mrv_picture;
struct mrv_enc_frame;  // the encoder's input picture record

enum mrv_codec_id {
  MRV_ID_MPEG4_ENCODER = 1,
  MRV_ID_MPEG4_DECODER = 2,
};

enum mrv_result {
  MRV_OK = 0,
  MRV_ERR_NO_MEMORY = -1,
  MRV_ERR_NO_CODEC = -5,    // no listed record with this id and an operation
  MRV_ERR_NO_OPERATION = -6, // the context has no open record with the operation
  MRV_ERR_OUTPUT_FULL = -21  // the coded picture does not fit the caller's output buffer (nothing changes)
};

// Header parser results (the decode call returns them unchanged). -1 also
// ends a good VOL header; `last_parse` tells the two apart.
enum mrv_header_error {
  MRV_ERR_UNSUPPORTED = -1,
  MRV_ERR_NOT_VIDEO = -2,
  MRV_ERR_FGS = -3,
  MRV_ERR_SHAPE = -5,
  MRV_ERR_TIME_RESOLUTION = -6,
  MRV_ERR_FIXED_INCREMENT = -7,
  MRV_ERR_SIZE_ZERO = -8,
  MRV_ERR_BITS_PER_PIXEL = -10,
  MRV_ERR_INTRA_MATRIX = -11,
  MRV_ERR_INTER_MATRIX = -12,
  MRV_ERR_COMPLEXITY = -13,
  MRV_ERR_PARTITIONED = -14,
  MRV_ERR_NEWPRED = -15,
  MRV_ERR_REDUCED_RES = -16,
  MRV_ERR_SPRITE_VOP = -17,
  MRV_ERR_START_CODE = -19,
  MRV_ERR_END_OF_DATA = -20,
};

// Picture formats of `mrv_picture::pixel_format` and `mrv_image::pixel_format`.
enum mrv_pixel_format {
  MRV_FMT_PLANAR = 0,
  MRV_FMT_I420 = 4,
  MRV_FMT_YV12 = 5,
  MRV_FMT_YUYV = 9,
  MRV_FMT_YVYU = 10,
  MRV_FMT_UYVY = 11,
  MRV_FMT_BGR = 13,
  MRV_FMT_RGBA = 14,
  MRV_FMT_BGRA = 15,
  MRV_FMT_ARGB = 16,
  MRV_FMT_ABGR = 17,
  MRV_FMT_RGB565 = 18,
  MRV_FMT_RGB555 = 19,
  MRV_FMT_INTERNAL = 23,
};

// One codec: static, registered once, never freed.
struct mrv_codec {
  const char* name;  // "mpeg4" for both records
  int media_type;    // 0: video
  int id;            // mrv_codec_id
  int private_size;  // bytes of private state mrv_open allocates (zeroed, 64-aligned)
  // Prepares the private state; a negative result fails the open, and the
  // operation has then freed whatever it allocated.
  int (*init)(mrv_codec_context* context);
  // Codes one frame into `out`; the bytes written or a negative code.
  int (*encode)(mrv_codec_context* context, uint8_t* out, int out_capacity, mrv_enc_frame* frame);
  // Frees what init and later calls allocated inside the private state.
  int (*close)(mrv_codec_context* context);
  // Parses headers or decodes one picture into `picture`.
  int (*decode)(mrv_codec_context* context, mrv_picture* picture, int* consumed, const uint8_t* data,
                int length);
  unsigned capabilities;  // 8 for the encoder, 0 for the decoder; nothing reads it
  unsigned reserved;
  mrv_codec* next;  // link of the registry, guarded by the registry's lock
};

// The caller's output (decode) or input (encode) picture. `plane` and
// `stride` (bytes) as `pixel_format` lays them out.
struct mrv_picture {
  uint8_t* plane[4];
  int stride[4];
  int pixel_format;
};

// The encoder's input: the picture, then a word the encoder does not read,
// then the VOP type. On entry frame_type MRV_FRAME_FORCE_INTRA asks for an
// I-VOP; after a coded picture it holds 0 (I-VOP) or 1 (P-VOP).
//
// Every format needs plane 0, MRV_FMT_PLANAR and MRV_FMT_INTERNAL planes 1
// and 2 as well: a picture without one is refused with -1, nothing changed.
// MRV_FMT_PLANAR planes are copied with the picture's strides.
// MRV_FMT_INTERNAL is a zero-copy exchange: its strides must be (width,
// width / 2, width / 2); the encoder codes the picture where it lies,
// without writing the given planes, and after a coded VOP keeps them (its
// planes for a later picture) and hands its own planes back in the record
// in their place, their content undefined. A VOP that does not fit leaves
// the record and the planes as they were. Planes exchanged this way stay
// owned by the side that allocated them: the caller keeps its planes alive
// until mrv_close, and the encoder's planes it receives are freed by
// mrv_close.
struct mrv_enc_frame : mrv_picture {
  int reserved;
  int frame_type;
};
constexpr int MRV_FRAME_FORCE_INTRA = 6;

// Owned by the caller. Fields not named in the comments are reserved: they
// keep the values mrv_context_defaults gives them.
struct mrv_codec_context {
  int bit_rate;        // encoder target bits per second
  int rate_tolerance;  // encoder rate-control band, percent (clamped to 0..98)
  int rate_control;    // nonzero: the encoder may change the quantiser per picture
  int quantizer;       // encoder quantiser 1..31
  int frame_rate;      // pictures per second (encoder)
  int width;           // pixels; the decoder writes it from every good VOL header
  int height;          // pixels; likewise
  int reserved_a;      // 150
  int frame_number;    // pictures delivered (decode) or calls made (encode) since open
  float reserved_b;    // 0.5
  float reserved_c;    // 1.25
  const mrv_codec* codec;  // the open record; null while closed
  void* priv_data;         // the record's private state, 64-byte aligned
  int media_type;
  int codec_id;  // mrv_codec_id of the record to open
  float reserved_d;  // 1.25
  int reserved_e;    // 1
  float reserved_f;  // -0.8
  float reserved_g;  // 0.0
  int reserved_h[6];  // 3, 1, 999999, 999999, 0, 1
  // -1 after a good VOL header; else the coding type of the last coded VOP
  // (0 I, 1 P, 2 B). A not-coded VOP leaves it unchanged.
  int last_parse;
  int size_changed;  // 1 after a VOL header with a new size, until the decoder re-sizes
  int brightness;    // luma offset, neutral 0
  int contrast;      // luma gain in 1/128 steps, neutral 128
  int hue;           // chroma rotation in degrees, neutral 0
  int saturation;    // chroma gain in 1/64 steps, neutral 64
  // Encoder motion analysis: [0] regions on, [1] region count (up to 4),
  // [2] hits (written after every picture), [3] hit threshold, [4..19] four
  // regions {left, right, top, bottom} in luma pixels.
  int analysis[20];
  // Encoder: its mrv_image holding the latest reconstruction (the stream's
  // decoded picture); null while closed.
  void* coded_image;
};

// The two records, registered by mrv_register_all.
extern mrv_codec mrv_mpeg4_decoder;
extern mrv_codec mrv_mpeg4_encoder;

// Appends `codec` to the process-wide list unless it is listed already.
// Thread-safe.
void mrv_register_codec(mrv_codec* codec);
// Registers the encoder, then the decoder; returns 0. Repeating it leaves the
// list as it is (encoder, then decoder).
int mrv_register_all();
// The first listed record with an encode operation and this id, else null.
const mrv_codec* mrv_find_encoder(int id);
// The first listed record, or null (for walking the list through `next`).
const mrv_codec* mrv_first_codec();

// Zeroes the context and sets the encoder and reserved defaults.
void mrv_context_defaults(mrv_codec_context* context);

// Opens the first listed record with the context's `codec_id` and an
// operation. An open context is closed first. 0; -5 no such record; -1 the
// private state cannot be allocated; otherwise the record's init result.
// On every failure `codec` and `priv_data` are null afterwards.
int mrv_open(mrv_codec_context* context);
// -6 when the context has no open record with a decode operation; otherwise
// the decode result (bytes taken after a header-only parse, 0 after a
// delivered picture, negative on failure).
int mrv_decode_video(mrv_codec_context* context, mrv_picture* picture, int* consumed, const uint8_t* data,
                     int length);
// -6 when the context has no open record with an encode operation;
// otherwise the bytes written or a negative code. Counts the call in
// `frame_number` whatever encode returns.
int mrv_encode_video(mrv_codec_context* context, uint8_t* out, int out_capacity, mrv_enc_frame* frame);
// Closes the open record and frees its private state; a context without a
// codec is left alone. Returns 0. `frame_number` keeps its value.
int mrv_close(mrv_codec_context* context);

// Chooses the kernels: `cpu_flags` nonzero is taken as the usable
// instruction sets (mrv_cpu_flags); 0 detects them (once per process).
// Thread-safe; may run while other threads decode.
void mrv_init_kernels(unsigned cpu_flags);
// Nothing to release; kept for callers that pair it with mrv_init_kernels.
void mrv_release_kernels();

// Every block of the library comes from here. `alignment` is 0 (one byte
// before the block is still reserved) or a power of two up to 128; any other
// value, or a size that overflows, gives null.
void* mrv_malloc_aligned(size_t size, unsigned alignment);
// Null is ignored.
void mrv_free_aligned(void* block);
