#pragma once

#include <QString>
#include <QStringList>

// Language text n of the wizards.
QString WizText(int n);

// pattern with its printf-style placeholders (%d, %i, %u, %ld, %s) replaced by args in
// order; when the placeholders do not match the arguments (count, or a number expected
// and text given), the pattern as it stands followed by the arguments, each after a blank.
QString FormatChecked(const QString& pattern, const QStringList& args);

// Decimal texts from first to last (inclusive) in steps.
QStringList NumberRange(int first, int last, int step = 1);

// Selects value's exact text in entries; when it is missing selects fallback and stores
// that entry's number back into value. Returns the selected index (-1 for no entries).
int SelectNumber(const QStringList& entries, int& value, int fallback);
