/*
 * Finds an installed font family with a glyph for every character of a text. It asks fontconfig to
 * sort fonts against a pattern naming the preferred family, then sans-serif, then the wanted
 * character set, and checks each sorted font's own coverage. Deleters per fontconfig type free
 * every object on each return path.
 */
#include "ui/font_cover.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>

namespace ui {
namespace {

// Every look-up holds this mutex from start to end.
std::mutex g_mutex;  // one look-up at a time in fontconfig's current configuration

struct FcRelease {
  void operator()(FcCharSet* p) const { FcCharSetDestroy(p); }
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
  void operator()(FcFontSet* p) const { FcFontSetDestroy(p); }
};
template <typename T>
using FcPtr = std::unique_ptr<T, FcRelease>;

const FcChar8* Fc(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

}  // namespace

std::string FamilyCovering(const std::u32string& text, const std::string& preferred) {
  if (text.empty()) return "";
  std::lock_guard<std::mutex> lock(g_mutex);
  FcPtr<FcCharSet> wanted(FcCharSetCreate());
  FcPtr<FcPattern> pattern(FcPatternCreate());
  if (!wanted || !pattern) return "";
  for (char32_t c : text) FcCharSetAddChar(wanted.get(), c);
  if (!preferred.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, Fc(preferred.c_str()));
  FcPatternAddString(pattern.get(), FC_FAMILY, Fc("sans-serif"));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // Null means fontconfig's current configuration, here and in FcFontSort.
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return "";
  FcDefaultSubstitute(pattern.get());
  FcResult result;
  FcPtr<FcFontSet> fonts(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!fonts) return "";
  // In fontconfig's order of preference, the first that has every glyph
  // (the sort only weighs coverage; it does not promise it).
  for (int i = 0; i < fonts->nfont; ++i) {
    FcCharSet* has = nullptr;
    FcChar8* family = nullptr;
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
        FcCharSetIsSubset(wanted.get(), has) &&
        FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
      // The family string belongs to the font set; it is copied into the returned std::string
      // before `fonts` is destroyed.
      return reinterpret_cast<const char*>(family);
    }
  }
  return "";
}

}  // namespace ui
