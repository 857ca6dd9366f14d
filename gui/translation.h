// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>
#include <vector>

class QCoreApplication;

namespace ravelin {

// Every text of the program is translated in this one context, the core's as the window's: the
// translation tools are told of the core's own marks, and the catalogue keeps all its texts in
// it (scripts/update_translations.sh).
inline constexpr const char* TranslationContext = "ravelin";

// A text of the window in the user's language; the English text where there is no translation.
QString Tr(const char* english);

// Loads the translations for the user's language, the program's own and Qt's (its buttons and
// file dialogs), where there are any. True when the program's own were found.
bool InstallTranslations(QCoreApplication& application);

// A text the core made, in the user's language: each of its templates translated, then its
// values put in (MakingOf, in the core's front end), each value's own formatted parts
// translated the same way. Called inside the front-end call that
// brought the text, on its caller's thread. Without a translation the text stays exactly as
// the core made it.
std::string TranslatedText(const std::string& english);

// Puts `values` into the printf conversions of `format`, in order, and "%%" becomes "%".
QString FillTemplate(const QString& format, const std::vector<std::string>& values);

} // namespace ravelin
