#pragma once

#include <QString>

// Native error numbers of the original database server, which the system tests for.
namespace Native {
constexpr int LostCommunication = -85;
constexpr int ConnectionsDisabled = -99;
constexpr int ServerNotFound = -100;
constexpr int NotConnected = -101;
constexpr int TooManyConnections = -102;
constexpr int BadUserOrPassword = -103;
constexpr int ConnectionNotFound = -108;
constexpr int ItemExists = -110;
constexpr int NoPrimaryKey = -118;
constexpr int PermissionDenied = -121;
constexpr int CannotDropUser = -128;
constexpr int SyntaxError = -131;
constexpr int UnknownUser = -140;
constexpr int TableNotFound = -141;
constexpr int ColumnNotFound = -143;
constexpr int ConversionError = -157;
constexpr int ValueTooLarge = -158;
constexpr int IndexNotFound = -183;
constexpr int MoreThanOneRow = -186;
constexpr int NoCurrentRow = -197;
constexpr int DuplicateKey = -193;
constexpr int NoParentRow = -194;
constexpr int ColumnNull = -195;
constexpr int RowReferenced = -198;
constexpr int InvalidValue = -209;
constexpr int RowLocked = -210;
constexpr int ProcedureNotFound = -265;
constexpr int TriggerNotFound = -268;
constexpr int RunTimeError = -300;
constexpr int Deadlock = -306;
constexpr int ConnectionTerminated = -308;
constexpr int DatabaseNotFound = -83;
constexpr int RightTruncation = -638;
} // namespace Native

// The native number for a PostgreSQL error: its SQLSTATE and, where one state covers
// several of the original server's errors, words of its message. Unknown states give
// Native::RunTimeError.
int NativeCodeFor(const QString& sqlState, const QString& message);

// The native number for a connection attempt that failed; libpq gives no SQLSTATE
// then, only the server's or its own message (the server runs with lc_messages = C).
int NativeCodeForConnectFailure(const QString& message);

// "State:23505,Native:-193,Origin:[Keldra][libpq][PostgreSQL]"
QString StateText(const QString& sqlState, int native);

// True when the state text holds one of the lost-connection numbers.
bool IsLostConnectionText(const QString& stateText);
