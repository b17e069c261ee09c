// The encoder's code tables and writers against the decoder's own readers:
// every code written reads back to the value it was written for, over the
// whole of each table, and the escapes come out where the standard puts
// them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bitwriter.h"
#include "encoder_vlc.h"
#include "macroblock.h"
#include "vlc.h"

namespace {

// Codes written into one buffer, then read back from it.
class CodeStream {
 public:
  explicit CodeStream(size_t capacity) : out_(capacity) { mrv_bits_start(&writer_, out_.data(), int32_t(capacity)); }
  mrv_bitstream* writer() { return &writer_; }
  uint64_t BitsWritten() const { return 8 * uint64_t(writer_.tail - writer_.start) + writer_.pos - writer_.initpos; }
  // Ends the stream and sets `reader` on it.
  void StartReading(mrv_bitstream* reader) {
    const int32_t size = mrv_bits_finish(&writer_);
    ASSERT_GT(size, 0);
    mrv_bits_init(reader, out_.data(), size);
  }
  // The bits written so far, as text.
  std::string Text() {
    const uint64_t bits = BitsWritten();
    mrv_bitstream end = writer_;  // stores the bits still held in the writer
    mrv_bits_finish(&end);
    std::string text;
    for (uint64_t i = 0; i < bits; ++i) text += char('0' + ((out_[i / 8] >> (7 - i % 8)) & 1));
    return text;
  }

 private:
  std::vector<uint8_t> out_;
  mrv_bitstream writer_;
};

uint64_t BitsRead(const mrv_bitstream* bs) { return 8 * uint64_t(bs->tail - bs->start) + bs->pos - bs->initpos; }

void Put(mrv_bitstream* bs, const mrv_code& c) { mrv_bits_put(bs, c.code, int(c.length)); }

class EncoderCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    mrv_build_vlc_tables();
    mrv_build_coeff_codes();
  }
};

// MCBPC (both kinds, with the stuffing code), CBPY (both forms), every
// intra DC difference and every motion code.
TEST_F(EncoderCodes, SmallTablesReadBackThroughTheDecodersReaders) {
  struct Item {
    std::string what;
    std::function<int(mrv_bitstream*)> read;
    int expected;
    uint64_t end;  // the bit position after the code
  };
  CodeStream stream(1 << 16);
  mrv_bitstream* w = stream.writer();
  std::vector<Item> items;
  auto add = [&](std::string what, std::function<int(mrv_bitstream*)> read, int expected) {
    items.push_back({std::move(what), std::move(read), expected, stream.BitsWritten()});
  };

  Put(w, mrv_mcbpc_intra_codes[0]);  // stuffing, skipped by the reader
  for (int cbpc = 0; cbpc < 4; ++cbpc) {
    for (int mode : {3, 4}) {
      Put(w, mrv_mcbpc_intra_codes[cbpc * 4 + (mode >> 1)]);
      add("MCBPC intra cbpc " + std::to_string(cbpc) + " mode " + std::to_string(mode), mrv_read_mcbpc_intra,
          mode + 16 * cbpc);
    }
  }
  for (int cbpc = 0; cbpc < 4; ++cbpc) {
    for (int mode = 0; mode <= 4; ++mode) {
      Put(w, mrv_mcbpc_inter_codes[cbpc * 8 + mode]);
      add("MCBPC inter cbpc " + std::to_string(cbpc) + " mode " + std::to_string(mode), mrv_read_mcbpc_inter,
          mode + 16 * cbpc);
    }
  }
  for (int cbp = 0; cbp < 16; ++cbp) {
    Put(w, mrv_cbpy_codes[cbp]);
    add("CBPY intra " + std::to_string(cbp), [](mrv_bitstream* bs) { return mrv_read_cbpy(bs, 1); }, cbp);
    Put(w, mrv_cbpy_codes[15 - cbp]);
    add("CBPY inter " + std::to_string(cbp), [](mrv_bitstream* bs) { return mrv_read_cbpy(bs, 0); }, cbp);
  }
  for (int block : {0, 4}) {
    for (int d = -255; d <= 255; ++d) {
      mrv_write_intra_dc(w, d, block);
      add("DC block " + std::to_string(block) + " difference " + std::to_string(d),
          [block](mrv_bitstream* bs) { return mrv_read_intra_dc(bs, block); }, d);
    }
  }
  for (int code = -32; code <= 32; ++code) {
    Put(w, mrv_mv_codes[code + 32]);
    add("motion code " + std::to_string(code), mrv_read_motion_code, code);
  }

  mrv_bitstream r;
  stream.StartReading(&r);
  for (const Item& item : items) {
    ASSERT_EQ(item.read(&r), item.expected) << item.what;
    ASSERT_EQ(BitsRead(&r), item.end) << item.what;
  }
}

// One block holding the event (last, run, level), written with the zigzag
// scan: a last-0 event is followed by a level 1 at the next position.
struct Event {
  bool intra;
  int last;
  int run;
  int level;
};

std::vector<int16_t> BlockOf(const Event& e) {
  std::vector<int16_t> block(64, 0);
  const uint16_t* scan = mrv_scan_tables[MRV_SCAN_ZIGZAG];
  const int p = (e.intra ? 1 : 0) + e.run;
  block[scan[p]] = int16_t(e.level);
  if (!e.last) block[scan[p + 1]] = 1;
  return block;
}

void WriteBlock(mrv_bitstream* bs, const Event& e, const std::vector<int16_t>& block) {
  const uint16_t* scan = mrv_scan_tables[MRV_SCAN_ZIGZAG];
  if (e.intra) {
    mrv_write_intra_coeffs(bs, block.data(), scan);
  } else {
    mrv_write_inter_coeffs(bs, block.data(), scan);
  }
}

std::vector<int16_t> ReadBlock(mrv_bitstream* bs, bool intra, int* result) {
  std::vector<int16_t> block(64, 0);
  *result = intra ? mrv_read_intra_block(bs, block.data(), MRV_SCAN_ZIGZAG, 1)
                  : mrv_read_inter_block(bs, block.data());
  return block;
}

// Every entry of the coefficient table (inter levels -32..31, intra levels
// +-1..63, every run a block can hold, last 0 and 1) in a block of its own;
// each block reads back as written, in as many bits as its codes hold.
TEST_F(EncoderCodes, EveryCoefficientEntryReadsBackThroughTheBlockReaders) {
  std::vector<Event> events;
  for (int intra = 0; intra < 2; ++intra) {
    for (int last = 0; last < 2; ++last) {
      const int max_run = (intra ? 62 : 63) - (last ? 0 : 1);
      for (int run = 0; run <= max_run; ++run) {
        for (int level = intra ? -63 : -32; level <= (intra ? 63 : 31); ++level) {
          if (level != 0) events.push_back({intra != 0, last, run, level});
        }
      }
    }
  }
  auto entry_length = [](bool intra, int last, int run, int level) {
    const mrv_code& c = intra ? mrv_coeff_codes[last + 2][std::abs(level)][run] : mrv_coeff_codes[last][level + 32][run];
    return c.length == MRV_COEFF_NO_CODE ? 30u : c.length;
  };
  CodeStream stream(events.size() * 16);
  std::vector<uint64_t> ends;
  for (const Event& e : events) {
    const uint64_t before = stream.BitsWritten();
    WriteBlock(stream.writer(), e, BlockOf(e));
    ends.push_back(stream.BitsWritten());
    const uint64_t expected_bits =
        entry_length(e.intra, e.last, e.run, e.level) + (e.last ? 0 : entry_length(e.intra, 1, 0, 1));
    ASSERT_EQ(ends.back() - before, expected_bits)
        << (e.intra ? "intra" : "inter") << " last " << e.last << " run " << e.run << " level " << e.level;
  }
  mrv_bitstream r;
  stream.StartReading(&r);
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    SCOPED_TRACE(testing::Message() << (e.intra ? "intra" : "inter") << " last " << e.last << " run " << e.run
                                    << " level " << e.level);
    int result = 0;
    ASSERT_EQ(ReadBlock(&r, e.intra, &result), BlockOf(e));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(BitsRead(&r), ends[i]);
  }
}

// The codes the standard prescribes for single events at the edges of the
// tables, and for intra DC differences and vector differences.
TEST_F(EncoderCodes, EscapesAndEdgeCodesAreTheStandardsBits) {
  struct Case {
    const char* what;
    std::function<void(mrv_bitstream*)> write;
    const char* bits;
  };
  auto block = [](Event e) {
    return [e](mrv_bitstream* bs) { WriteBlock(bs, e, BlockOf(e)); };
  };
  auto vector = [](int component, int predictor) {
    return [=](mrv_bitstream* bs) { mrv_write_mv_component(bs, component, predictor, 1); };
  };
  const Case cases[] = {
      {"inter +1 at position 0", block({false, 1, 0, 1}), "0111" "0"},
      {"inter 32: escape 3", block({false, 1, 0, 32}), "0000011" "11" "1" "000000" "1" "000000100000" "1"},
      {"inter -33: escape 3", block({false, 1, 0, -33}), "0000011" "11" "1" "000000" "1" "111111011111" "1"},
      {"inter -32: escape 3 from the table", block({false, 1, 5, -32}), "0000011" "11" "1" "000101" "1" "111111100000" "1"},
      {"intra 64: escape 3", block({true, 1, 0, 64}), "0000011" "11" "1" "000000" "1" "000001000000" "1"},
      {"intra -100: escape 3", block({true, 1, 2, -100}), "0000011" "11" "1" "000010" "1" "111110011100" "1"},
      // LMAX of intra last 1 run 0 is 8: level 9 is level 1 by escape 1.
      {"intra 9 last 1: escape 1", block({true, 1, 0, 9}), "0000011" "0" "0111" "0"},
      // RMAX of inter last 1 level 1 is 40: run 41 is run 0 by escape 2.
      {"inter run 41 last 1: escape 2", block({false, 1, 41, -1}), "0000011" "10" "0111" "1"},
      {"DC luma 0", [](mrv_bitstream* bs) { mrv_write_intra_dc(bs, 0, 0); }, "011"},
      {"DC chroma 0", [](mrv_bitstream* bs) { mrv_write_intra_dc(bs, 0, 5); }, "11"},
      {"DC luma +255", [](mrv_bitstream* bs) { mrv_write_intra_dc(bs, 255, 3); }, "0000001" "11111111"},
      {"DC luma -255", [](mrv_bitstream* bs) { mrv_write_intra_dc(bs, -255, 3); }, "0000001" "00000000"},
      {"vector difference 0", vector(7, 7), "1"},
      {"vector difference -32", vector(-32, 0), "000000000010" "1"},
      {"vector difference 40 wraps to -24", vector(20, -20), "0000000100" "1"},
  };
  for (const Case& c : cases) {
    CodeStream stream(64);
    c.write(stream.writer());
    EXPECT_EQ(stream.Text(), c.bits) << c.what;
  }
}

// Vectors written against their predictor read back through the decoder's
// vector reader (the predictor taken from the left neighbour) for every
// component and predictor of f_codes 1 to 3.
TEST_F(EncoderCodes, EveryVectorDifferenceReadsBackThroughTheVectorReader) {
  std::unique_ptr<mrv_decoder> dec(new mrv_decoder());
  mrv_macroblock mbs[2] = {};
  dec->mbs = mbs;
  dec->mb_width = 2;
  for (int fcode = 1; fcode <= 3; ++fcode) {
    SCOPED_TRACE(testing::Message() << "f_code " << fcode);
    const int range = 32 << (fcode - 1);
    dec->vop.vop_fcode_forward = fcode;
    CodeStream stream(size_t(4 * range) * size_t(4 * range) * 4);
    for (int predictor = -range; predictor < range; ++predictor) {
      for (int component = -range; component < range; ++component) {
        mrv_write_mv_component(stream.writer(), component, predictor, fcode);
        mrv_write_mv_component(stream.writer(), predictor, component, fcode);
      }
    }
    mrv_bitstream r;
    stream.StartReading(&r);
    for (int predictor = -range; predictor < range; ++predictor) {
      for (int component = -range; component < range; ++component) {
        mbs[0].mvs[1] = {predictor, component};
        mrv_vector v;
        mrv_read_mv(dec.get(), &r, 1, 0, &v, MRV_HAS_LEFT);
        ASSERT_EQ(v.x, component) << "predictor " << predictor;
        ASSERT_EQ(v.y, predictor) << "predictor " << component;
      }
    }
  }
}

// The coefficient codes are built once for the process: encoders that open
// while others write codes see the finished table.
TEST(EncoderCodesThreads, BuildWhileOthersWrite) {
  const Event e{false, 1, 3, -7};
  std::string expected;
  {
    mrv_build_coeff_codes();
    CodeStream stream(64);
    WriteBlock(stream.writer(), e, BlockOf(e));
    expected = stream.Text();
  }
  std::vector<std::thread> threads;
  std::vector<std::string> written(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        mrv_build_coeff_codes();
        CodeStream stream(64);
        WriteBlock(stream.writer(), e, BlockOf(e));
        written[size_t(t)] = stream.Text();
        if (written[size_t(t)] != expected) return;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& w : written) EXPECT_EQ(w, expected);
}

}  // namespace
