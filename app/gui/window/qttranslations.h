#pragma once

class QCoreApplication;

// Qt's own texts (the standard buttons, the file dialog, the editors' context menus) in Chinese,
// as every text of the window is, whatever the system's language: from Qt's translations where
// the system keeps them (Debian's qt6-translations-l10n). Without them Qt's texts stay English.
void installQtTranslations(QCoreApplication& app);
