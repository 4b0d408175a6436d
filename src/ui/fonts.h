#pragma once

#include <QString>

class QWidget;

namespace ui {

// The window fonts name Windows faces. Each gets the faces that may stand in
// for it here, ending with one that has the Chinese glyphs, so the texts read
// the same on a machine without the Windows fonts. Safe to call repeatedly.
void registerFontSubstitutes();

// Sets widget's font to family at a height of pixels pixels; the widget's
// children inherit it unless they have a font of their own.
void useFont(QWidget* widget, const QString& family, int pixels);

} // namespace ui
