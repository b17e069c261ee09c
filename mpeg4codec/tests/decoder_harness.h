// Test support: a decoder context opened through the registry, and the
// parser run over a buffer.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder.h"
#include "mrv/codec.h"

namespace mrvtest {

class OpenDecoder {
 public:
  OpenDecoder() {
    mrv_register_all();
    context_.codec_id = MRV_ID_MPEG4_DECODER;
    result_ = mrv_open(&context_);
  }
  ~OpenDecoder() { mrv_close(&context_); }
  OpenDecoder(const OpenDecoder&) = delete;
  OpenDecoder& operator=(const OpenDecoder&) = delete;

  int open_result() const { return result_; }
  mrv_codec_context& context() { return context_; }
  mrv_decoder& dec() { return *static_cast<mrv_decoder*>(context_.priv_data); }

  // Sets the reader on `length` bytes at `data` and parses once.
  int Parse(const uint8_t* data, size_t length) {
    mrv_bits_init(&dec().bs, data, int(length));
    return mrv_parse_headers(&context_);
  }
  int Parse(const std::vector<uint8_t>& bytes) { return Parse(bytes.data(), bytes.size()); }
  // Parses again from where the reader stands.
  int ParseOn() { return mrv_parse_headers(&context_); }
  uint32_t Consumed() { return mrv_bits_consumed(&dec().bs); }

 private:
  mrv_codec_context context_{};
  int result_ = 0;
};

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(MRV_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mrvtest
