// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <atomic>

namespace ravelin {

namespace {
std::atomic<bool> translated{false};
} // namespace

QString Tr(const char* english) {
    return QCoreApplication::translate(TranslationContext, english);
}

bool InstallTranslations(QCoreApplication& application) {
    const QLocale locale;
    auto* qt = new QTranslator(&application);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    auto* own = new QTranslator(&application);
    if (!own->load(locale, QStringLiteral("ravelin"), QStringLiteral("_"),
                   QStringLiteral(":/ravelin/translations")))
        return false;
    QCoreApplication::installTranslator(own);
    translated = true;
    return true;
}

std::string TranslatedText(const Message& english) {
    if (!translated) return english.Text();
    return english.Rendered([](const std::string& text) { return Tr(text.c_str()).toStdString(); });
}

} // namespace ravelin
