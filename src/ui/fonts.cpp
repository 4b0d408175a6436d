#include "ui/fonts.h"

#include <QFont>
#include <QWidget>

namespace ui {

void registerFontSubstitutes() {
    const QStringList chinese = {
        QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")};
    // Later calls return at once, so the substitutions are inserted only on the first call.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QFont::insertSubstitutions(QStringLiteral("宋体"), chinese);
    QFont::insertSubstitutions(
        QStringLiteral("MS Reference Sans Serif"),
        QStringList{QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")} + chinese);
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        QStringList{QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans")} +
            chinese);
}

void useFont(QWidget* widget, const QString& family, int pixels) {
    // Registering here means every caller of useFont gets the substitutes without calling
    // registerFontSubstitutes itself.
    registerFontSubstitutes();
    QFont font(family);
    font.setPixelSize(pixels);
    widget->setFont(font);
}

} // namespace ui
