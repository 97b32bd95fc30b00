/*
 * Installs the translator only after a successful load, so a failure leaves the application's
 * texts as they were.
 */
#include "widgets/toolkittranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installToolkitTranslations()
{
    // Owned by the application, because installTranslator() keeps the pointer without taking
    // ownership.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const bool loaded = translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!loaded) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
