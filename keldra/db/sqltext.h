#pragma once

#include <QString>

// Text from users, files, decoders or the network reaches SQL only through these.
// Sessions run with standard_conforming_strings on, so a backslash is an ordinary
// character and doubling the quote is the whole escape.

// 'O''Brien': a string literal. NUL characters, which the server cannot store, are dropped.
QString SqlQuote(const QString& text);

// "NAME": a quoted identifier (role names, which are upper-case).
QString SqlIdentifier(const QString& name);
