#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui {

bool loadQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    // The windows are in Chinese whatever the system's language, so Qt's
    // texts are too.
    // From Qt's own folder where Qt is installed, from the program's
    // resources where Qt is linked in.
    auto* translator = new QTranslator(app);
    const QString name = QStringLiteral("qtbase_zh_CN");
    const bool loaded =
        translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        translator->load(name, QStringLiteral(":/translations"));
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace ui
