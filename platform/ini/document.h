// An INI file as the profile functions see it: the bytes of the file split
// into lines, each line classified, with lookups and single-value edits that
// leave every other line byte for byte.
//
// Encodings: UTF-16LE when the file starts with the BOM FF FE, else UTF-8
// (with or without the BOM EF BB BF; invalid bytes read as U+FFFD and are kept
// as they are). Serialize() writes the encoding and BOM that were read.
//
// Lines end at LF; a CR before it belongs to the line ending. A line is, after
// leading blanks: empty; a comment (';'); a section header ("[name]", the name
// trimmed; without ']' the rest of the line); a key ("name = value", both
// trimmed, one pair of enclosing double or single quotes removed from the
// value); or anything else, which is no key. Keys before the first section
// belong to none.
//
// Names compare case-insensitively (ASCII letters); the first matching
// section is the only one searched, and the first matching key in it wins.
//
// Not thread-safe; one document per caller.
#pragma once

#include <string>
#include <vector>

namespace ini {

class Document {
 public:
  enum class Encoding { Utf8, Utf8Bom, Utf16Le };

  // Parses `bytes` (an empty text is an empty UTF-8 document).
  explicit Document(const std::string& bytes = std::string());

  // True and the value when `section` holds `key`.
  bool Find(const std::u16string& section, const std::u16string& key, std::u16string* value) const;

  // Sets `key` of `section` to `value`: replaces the value of an existing key
  // in place (the line becomes "key=value" with its old name and line end),
  // appends a missing key after the last non-empty line of the section, and
  // appends a missing section at the end. False, with nothing changed, when a
  // name or the value holds a line break (CR or LF), since that would add
  // lines and keys of its own.
  bool Set(const std::u16string& section, const std::u16string& key, const std::u16string& value);

  std::string Serialize() const;
  Encoding encoding() const { return encoding_; }

 private:
  enum class Kind { Blank, Comment, Section, Key, Other };
  struct Line {
    std::string raw;  // the line's bytes in the file's encoding, ending included
    Kind kind;
    std::u16string name;   // section or key name
    std::u16string value;  // key value
    bool hasEnding;        // raw ends with LF
  };

  void Classify(Line* line) const;
  std::u16string Decode(const std::string& raw) const;
  std::string Encode(const std::u16string& text) const;
  Line MakeLine(const std::u16string& text) const;
  // Gives a line without a line end (the file's last) the file's ending.
  void EndLine(Line* line) const;
  // Index of the first section header named `section`, or -1.
  long FindSection(const std::u16string& section) const;

  Encoding encoding_ = Encoding::Utf8;
  std::string eol_ = "\n";  // the ending new lines get: the file's first one
  std::vector<Line> lines_;
};

// Name comparison the profile functions use (ASCII case folding).
bool NamesEqual(const std::u16string& a, const std::u16string& b);

}  // namespace ini
