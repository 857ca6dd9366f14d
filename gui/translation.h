// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message.h"

#include <QString>

#include <string>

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

// A text the core made, in the user's language: each of its templates and whole texts
// translated, then its values put in, a piece that is a text of its own translated the same
// way. Without a translation the text stays exactly as the core made it.
std::string TranslatedText(const Message& english);

} // namespace ravelin
