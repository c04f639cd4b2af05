#pragma once

#include "keldra/util/cmistring.h"

#include <QByteArray>
#include <QString>
#include <vector>

// Records of a language file, in file order. One record a line:
//   id,name,"text"
// ended by CR LF (LF alone is read too). The text runs to the closing quote at the
// line end, so it may hold commas and quotes. Reading stops at the first line whose id
// is 0 or no number, and at a last line without its line end. Bytes are Windows-1252.
std::vector<Translated> ParseLanguageFile(const QByteArray& bytes);

QString DecodeWindows1252(const QByteArray& bytes);

// "<installation folder>/<language>.lang".
QString LanguageFilePath(const QString& language);

// Loads the language file named by setting 49 (LANGUAGE1).
bool LoadUserLanguage();
