#pragma once

class QTranslator;

namespace provision {

// Installs Qt's own texts in Russian, as the program's are whatever the system's language: the
// editing items of the context menus, the file dialogs, the boxes' buttons, the command line's
// usage. Returns the translator, owned by the application, or nullptr where the translation is
// not found.
QTranslator *LoadQtTranslations();

} // namespace provision
