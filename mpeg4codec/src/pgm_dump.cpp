// PGM (P5) dumps of sample planes, for looking at pictures while debugging.
#include <cstdio>

#include "mrv/image.h"

namespace {

// Closes the file even after a failed write; -1 when writing or closing failed, so a flush error
// at fclose is reported too.
int Finish(FILE* file, bool written) {
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 0 : -1;
}

}  // namespace

int mrv_dump_pgm(const uint8_t* samples, int width, int height, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return -1;
  // Header: binary greymap, a comment line, width and height, then 255 as the largest sample
  // value.
  bool written = std::fprintf(file, "P5\n#mrv\n%i %i\n255\n", width, height) > 0;
  for (int y = 0; written && y < height; ++y) {
    written = std::fwrite(samples + size_t(y) * width, 1, size_t(width), file) == size_t(width);
  }
  return Finish(file, written);
}

// Dumps every other sample of rows that are 2*width samples apart: with width 4, row y starts at
// offset 8y and samples 0, 2, 4, 6 are written.
int mrv_dump_pgm_half(const uint8_t* samples, int width, int height, const char* path) {
  FILE* file = std::fopen(path, "wb+");
  if (file == nullptr) return -1;
  bool written = std::fprintf(file, "P5\n#morvane\n%i %i\n255\n", width, height) > 0;
  for (int y = 0; written && y < height; ++y) {
    const uint8_t* row = samples + size_t(y) * 2 * width;
    for (int x = 0; written && x < width; ++x) written = std::fputc(row[2 * x], file) != EOF;
  }
  return Finish(file, written);
}
