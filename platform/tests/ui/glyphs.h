// What of a text a font cannot show: glyphs that come out as the font's
// missing-glyph box (glyph 0) once Qt has laid the text out with the font
// and every fallback it finds.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

namespace uitest {

// The number of glyphs of `text` in `font` drawn as boxes.
inline int Boxes(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int boxes = 0;
  for (const QGlyphRun& run : layout.glyphRuns())
    for (quint32 glyph : run.glyphIndexes()) boxes += glyph == 0;
  return boxes;
}

}  // namespace uitest
