#pragma once

#include "keldra/util/logfont.h"

#include <QFont>

// Between the stored font description and Qt's fonts. Escapement and orientation have no
// counterpart in QFont and are not applied; a missing face falls back through Qt's substitution.
QFont FontFromLogFont(const LOGFONT& font);
// Starts from SetDefaultFont's values and takes what the QFont tells.
LOGFONT LogFontFromFont(const QFont& font);
