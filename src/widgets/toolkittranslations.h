// The toolkit's own texts (file dialog, overwrite question, message box buttons) in German, like the rest of the
// program, whatever language the system is set to.
#pragma once

// Loads Qt's German translations (Debian's qt6-translations-l10n) into the application. Needs a
// QCoreApplication. Returns false when they are not installed: the toolkit then speaks English.
bool installToolkitTranslations();
