#pragma once

#include <QString>
#include <vector>

// Text from users, files, decoders or the network reaches SQL only through these.
// Sessions run with standard_conforming_strings on, so a backslash is an ordinary
// character and doubling the quote is the whole escape.

// 'O''Brien': a string literal. NUL characters, which the server cannot store, are dropped.
QString SqlQuote(const QString& text);

// "NAME": a quoted identifier (role names, which are upper-case).
QString SqlIdentifier(const QString& name);

// The server's current time as the stamps and EDITED columns take it (the original
// server's NOW(*)): the clock at the statement, not the start of the transaction.
inline constexpr const char* SqlNow = "clock_timestamp()::timestamp";

// A timestamp literal: 'YYYY-MM-DD HH:MM:SS.ffffff'.
class MiCDateTime;
QString SqlTime(const MiCDateTime& time);

// Whole seconds from one timestamp expression to another (the original server's SECONDS).
QString SqlSeconds(const QString& from, const QString& to);

// "1,2,3": ids for an IN list.
QString JoinIds(const std::vector<int>& ids);

// The statement as a log file may hold it: every PASSWORD literal is masked.
QString SqlForLog(const QString& sql);
