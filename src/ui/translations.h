#pragma once

namespace ui {

// Installs Qt's own Chinese texts (qtbase_zh_CN, from Qt's translations
// folder) in the running application, so that the texts Qt draws itself read
// in Chinese like the windows: the buttons of the message boxes ("确定"), and
// the folder browser's labels, buttons and messages. False when they are not
// installed (Debian: qt6-translations-l10n); Qt's English texts stay then.
bool loadQtTranslations();

} // namespace ui
