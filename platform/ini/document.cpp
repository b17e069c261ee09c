/*
 * Parses INI bytes into lines that keep their exact raw bytes beside a decoded classification, so
 * lookups use names and values while Serialize just concatenates raw bytes after the BOM. The
 * constructor picks the encoding from the BOM, splits at LF in code units of that encoding and
 * takes the first ending it meets as eol_. Edits rewrite or insert single lines and run Classify
 * on them again, so a line's kind, name and value always match its raw bytes.
 */
#include "ini/document.h"

#include "core/text.h"

namespace ini {
namespace {

// LF is not among the blanks because Classify strips line endings before trimming.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string Trim(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Only ASCII A-Z fold, so letters outside ASCII must match exactly.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool HasLineBreak(const std::u16string& s) { return s.find_first_of(u"\r\n") != std::u16string::npos; }

}  // namespace

bool NamesEqual(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

Document::Document(const std::string& bytes) {
  size_t pos = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    encoding_ = Encoding::Utf16Le;
    pos = 2;
  } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    encoding_ = Encoding::Utf8Bom;
    pos = 3;
  }
  const size_t unit = encoding_ == Encoding::Utf16Le ? 2 : 1;
  bool eolChosen = false;
  while (pos < bytes.size()) {
    size_t end = pos;
    bool ending = false;
    // Stepping one code unit at a time keeps the LF test aligned: in UTF-16LE only the pair 0A 00
    // at a unit boundary ends a line, so a 0A byte inside another character does not.
    while (end + unit <= bytes.size()) {
      bool lf = bytes[end] == '\n' && (unit == 1 || bytes[end + 1] == 0);
      end += unit;
      if (lf) {
        ending = true;
        break;
      }
    }
    if (!ending) end = bytes.size();  // last line; a stray odd byte stays in it
    Line line{bytes.substr(pos, end - pos), Kind::Other, {}, {}, ending};
    Classify(&line);
    // The first ended line sets eol_: "a=1\r\n" decodes to 5 units with text[3] == '\r', giving
    // "\r\n".
    if (ending && !eolChosen) {
      std::u16string text = Decode(line.raw);
      eol_ = text.size() >= 2 && text[text.size() - 2] == u'\r' ? "\r\n" : "\n";
      eolChosen = true;
    }
    lines_.push_back(std::move(line));
    pos = end;
  }
}

std::u16string Document::Decode(const std::string& raw) const {
  if (encoding_ != Encoding::Utf16Le) return core::Utf8ToUtf16(raw);
  std::u16string out;
  out.reserve(raw.size() / 2);
  // An odd trailing byte is left out of the decoded text but stays in raw, so Serialize still
  // writes it.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                        (static_cast<unsigned char>(raw[i + 1]) << 8)));
  }
  return out;
}

std::string Document::Encode(const std::u16string& text) const {
  if (encoding_ != Encoding::Utf16Le) return core::Utf16ToUtf8(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

void Document::Classify(Line* line) const {
  std::u16string text = Decode(line->raw);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  std::u16string t = Trim(text);
  line->name.clear();
  line->value.clear();
  if (t.empty()) {
    line->kind = Kind::Blank;
  } else if (t[0] == u';') {
    line->kind = Kind::Comment;
  } else if (t[0] == u'[') {
    line->kind = Kind::Section;
    size_t close = t.find(u']');
    // Without ']' the name runs to the end: "[ab" gives "ab", while "[ a ]x" gives "a".
    line->name = Trim(t.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  } else if (size_t eq = t.find(u'='); eq != std::u16string::npos) {
    line->kind = Kind::Key;
    line->name = Trim(t.substr(0, eq));
    std::u16string v = Trim(t.substr(eq + 1));
    // Only a matching pair is removed: "\"7\"" gives 7, but "\"7'" stays as it is.
    if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    line->value = v;
  } else {
    line->kind = Kind::Other;
  }
}

long Document::FindSection(const std::u16string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Section && NamesEqual(lines_[i].name, section)) return static_cast<long>(i);
  }
  return -1;
}

bool Document::Find(const std::u16string& section, const std::u16string& key, std::u16string* value) const {
  long s = FindSection(section);
  if (s < 0) return false;
  // The scan stops at the next header, so a later section with the same name is never searched,
  // and keys before the first header cannot be found.
  for (size_t i = static_cast<size_t>(s) + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i) {
    if (lines_[i].kind == Kind::Key && NamesEqual(lines_[i].name, key)) {
      *value = lines_[i].value;
      return true;
    }
  }
  return false;
}

void Document::EndLine(Line* line) const {
  if (line->hasEnding) return;
  // Padding the odd byte with a zero makes the appended ending start on a code-unit boundary.
  if (encoding_ == Encoding::Utf16Le && line->raw.size() % 2) line->raw.push_back('\0');  // a stray byte
  line->raw += Encode(core::Utf8ToUtf16(eol_));
  line->hasEnding = true;
}

Document::Line Document::MakeLine(const std::u16string& text) const {
  Line line{Encode(text) + Encode(core::Utf8ToUtf16(eol_)), Kind::Other, {}, {}, true};
  Classify(&line);
  return line;
}

bool Document::Set(const std::u16string& section, const std::u16string& key, const std::u16string& value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  long s = FindSection(section);
  if (s < 0) {
    // The old last line must be ended first, or the new header would join it.
    if (!lines_.empty()) EndLine(&lines_.back());
    lines_.push_back(MakeLine(u"[" + section + u"]"));
    lines_.push_back(MakeLine(key + u"=" + value));
    return true;
  }
  size_t insertAfter = static_cast<size_t>(s);
  for (size_t i = insertAfter + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i) {
    Line& line = lines_[i];
    if (line.kind == Kind::Key && NamesEqual(line.name, key)) {
      std::string ending;
      if (line.hasEnding) {
        std::u16string text = Decode(line.raw);
        // The replaced line keeps its own CRLF or LF rather than eol_, and a last line without an
        // ending stays without one.
        ending = Encode(text.size() >= 2 && text[text.size() - 2] == u'\r' ? u"\r\n" : u"\n");
      }
      line.raw = Encode(line.name + u"=" + value) + ending;
      Classify(&line);
      return true;
    }
    // Blank lines are skipped here, so a new key goes before the blank lines that trail the
    // section.
    if (line.kind != Kind::Blank) insertAfter = i;
  }
  Line added = MakeLine(key + u"=" + value);
  // Ending that line matters when it is the file's last line and lacks an LF.
  EndLine(&lines_[insertAfter]);
  lines_.insert(lines_.begin() + static_cast<long>(insertAfter) + 1, std::move(added));
  return true;
}

std::string Document::Serialize() const {
  std::string out;
  if (encoding_ == Encoding::Utf16Le) out = "\xFF\xFE";
  if (encoding_ == Encoding::Utf8Bom) out = "\xEF\xBB\xBF";
  for (const Line& line : lines_) out += line.raw;
  return out;
}

}  // namespace ini
