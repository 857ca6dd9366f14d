// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/translation.h"

#include "core/job/window_side.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <atomic>

namespace ravelin {

namespace {
// Looks texts up in the catalogue for the user's language. Tr translates a fixed text;
// TranslatedText takes a finished core text apart with MakingOf, translates each piece's template
// and has FillTemplate put the values back. The flag turns true once InstallTranslations has
// installed the program's own catalogue, and is atomic because TranslatedText runs on worker
// threads as well.
std::atomic<bool> translated{false};
} // namespace

QString Tr(const char* english) {
    return QCoreApplication::translate(TranslationContext, english);
}

// A false result can still leave Qt's own texts translated, as the two catalogues load
// independently.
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

// "%s: %5.1f%%" with the values a and 12.5 gives "a: 12.5%": the values are already formatted, so
// width and precision are skipped. A conversion with no value left vanishes.
QString FillTemplate(const QString& format, const std::vector<std::string>& values) {
    QString text;
    std::size_t next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%')) {
            text += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            text += QLatin1Char('%');
            ++i;
            continue;
        }
        // Flags, width, precision and length, then the conversion itself.
        ++i;
        while (i < format.size() && QStringLiteral("-+ #0123456789.hlzjtL").contains(format[i]))
            ++i;
        if (next < values.size()) text += QString::fromStdString(values[next++]);
    }
    return text;
}

std::string TranslatedText(const std::string& english) {
    if (!translated || english.empty()) return english;
    QString text;
    for (const TextPiece& piece : MakingOf(english)) {
        const QString format = Tr(piece.format.c_str());
        // An unformatted piece is not scanned for conversions, so its percent signs stay as they
        // are.
        text += piece.formatted ? FillTemplate(format, piece.values) : format;
    }
    return text.toStdString();
}

} // namespace ravelin
