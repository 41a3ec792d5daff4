#pragma once

class QApplication;
class QTranslator;

// What the client sets up on the toolkit once, before its first window: controls that take the wheel only
// with focus, the accessibility roles of its own controls, and Qt's own texts (file dialogs, context menus,
// standard buttons) in the language of the user interface.
namespace DesktopIntegration {

// The language of every visible text.
inline constexpr auto kUiLanguage = "zh_CN";

void apply(QApplication& app);

// Loads and installs Qt's translations for the user interface's language; null when none is found (a
// machine without Qt's translations: the dialogs then speak English). The application owns the translator.
QTranslator* installQtTranslations(QApplication& app);

} // namespace DesktopIntegration
