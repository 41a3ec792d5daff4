#include "app/DesktopIntegration.h"

#include "shared/widgets/AccessibleRoles.h"
#include "shared/widgets/ComboElider.h"
#include "shared/widgets/WheelGuard.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace DesktopIntegration {

QTranslator* installQtTranslations(QApplication& app) {
    if (auto* existing = app.findChild<QTranslator*>(QStringLiteral("qtTranslations")))
        return existing;
    // A macOS bundle carries its own copy (Contents/Resources/translations); elsewhere Qt's folder holds them
    // (Debian: qt6-translations-l10n).
    const QStringList folders{
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Resources/translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    const QLocale language(QString::fromLatin1(kUiLanguage));
    auto* translator = new QTranslator(&app);
    translator->setObjectName(QStringLiteral("qtTranslations"));
    for (const QString& folder : folders) {
        // "qt" pulls in qtbase and the other modules' catalogues where a distribution ships them as one.
        if (translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
            translator->load(language, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return translator;
        }
    }
    delete translator;
    return nullptr;
}

void apply(QApplication& app) {
    installQtTranslations(app);
    WheelGuard::install(app);
    ComboElider::install(app);
    AccessibleRoles::install();
}

} // namespace DesktopIntegration
