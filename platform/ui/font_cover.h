// Which installed font can show a text: the dialog font named in a template
// is often not installed, and the family fontconfig gives in its place may
// have no glyphs for the text of the language shown (Chinese, say).
// Threads: any thread.
#pragma once

#include <string>

namespace ui {

// The family of an installed scalable font with a glyph for every character
// of `text`, asked of fontconfig with `preferred` (then sans-serif) first;
// "" when no installed font has them all, or `text` is empty.
std::string FamilyCovering(const std::u32string& text, const std::string& preferred);

}  // namespace ui
