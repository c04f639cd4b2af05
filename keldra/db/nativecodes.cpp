/*
 * Translates the errors of PostgreSQL and libpq into the native numbers the program works with. A
 * failed statement is looked up by its SQLSTATE, in some rows with words of the message too, and a
 * failed log-on by words alone. Both tables are searched from the top and the first match decides,
 * so their order is part of their meaning. StateText writes state and number into one text, and
 * IsLostConnectionText finds the number again in such a text.
 */
#include "keldra/db/nativecodes.h"

#include <array>

namespace {
// The words are compared with case and in English, so a server that answers in another language
// matches only the plain rows. The array size is written out: raise it with each row added, and
// lower it with each one removed, or empty rows remain at the end.
struct StateRow {
    const char* state; // SQLSTATE
    const char* words; // part of the message that must be present, or nullptr
    int native;
};

// The one mapping of PostgreSQL's errors to the original server's numbers. The first
// matching row wins, so rows with words stand before the plain row of their state.
constexpr std::array<StateRow, 43> kStates{{
    {"23505", nullptr, Native::DuplicateKey},
    {"23503", "is still referenced", Native::RowReferenced},
    {"23503", nullptr, Native::NoParentRow},
    {"23502", nullptr, Native::ColumnNull},
    {"23514", nullptr, Native::InvalidValue},
    {"22P02", nullptr, Native::ConversionError},
    {"22007", nullptr, Native::ConversionError},
    {"22008", nullptr, Native::ConversionError},
    {"22003", nullptr, Native::ValueTooLarge},
    {"22001", nullptr, Native::RightTruncation},
    {"21000", nullptr, Native::MoreThanOneRow},
    {"42601", nullptr, Native::SyntaxError},
    {"42501", nullptr, Native::PermissionDenied},
    {"42P07", nullptr, Native::ItemExists},
    {"42701", nullptr, Native::ItemExists},
    {"42710", nullptr, Native::ItemExists},
    {"42723", nullptr, Native::ItemExists},
    {"42P06", nullptr, Native::ItemExists},
    {"42P16", "multiple primary keys", Native::ItemExists},
    {"42P01", nullptr, Native::TableNotFound},
    {"42703", nullptr, Native::ColumnNotFound},
    {"42883", nullptr, Native::ProcedureNotFound},
    {"42704", "trigger", Native::TriggerNotFound},
    {"42704", "constraint", Native::NoPrimaryKey},
    {"42704", "role", Native::UnknownUser},
    {"42704", nullptr, Native::IndexNotFound},
    {"2BP01", "role", Native::CannotDropUser},
    {"55P03", nullptr, Native::RowLocked},
    {"40P01", nullptr, Native::Deadlock},
    {"40001", nullptr, Native::Deadlock},
    {"57P01", nullptr, Native::ConnectionTerminated},
    {"57P02", nullptr, Native::ConnectionTerminated},
    {"57P05", nullptr, Native::ConnectionTerminated},
    {"25P03", nullptr, Native::ConnectionTerminated},
    {"57P03", nullptr, Native::ConnectionsDisabled},
    {"08003", nullptr, Native::ConnectionNotFound},
    {"08000", nullptr, Native::LostCommunication},
    {"08006", nullptr, Native::LostCommunication},
    {"08001", nullptr, Native::LostCommunication},
    {"08004", nullptr, Native::ConnectionsDisabled},
    {"53300", nullptr, Native::TooManyConnections},
    {"28P01", nullptr, Native::BadUserOrPassword},
    {"28000", nullptr, Native::BadUserOrPassword},
}};

struct MessageRow {
    const char* words;
    int native;
};

// A refused connection: the server's FATAL text or libpq's own.
constexpr std::array<MessageRow, 9> kConnectMessages{{
    {"password authentication failed", Native::BadUserOrPassword},
    {"no pg_hba.conf entry", Native::BadUserOrPassword},
    {"role \"", Native::BadUserOrPassword}, // role "X" does not exist
    {"is not permitted to log in", Native::BadUserOrPassword},
    {"database \"", Native::DatabaseNotFound}, // database "X" does not exist
    {"too many clients", Native::TooManyConnections},
    {"remaining connection slots", Native::TooManyConnections},
    {"the database system is", Native::ConnectionsDisabled}, // starting up, shutting down
    {"password", Native::BadUserOrPassword},                 // no password supplied
}};
} // namespace

// State 23503 with "is still referenced" in the message gives RowReferenced, and any other 23503
// gives NoParentRow.
int NativeCodeFor(const QString& sqlState, const QString& message) {
    for (const StateRow& row : kStates) {
        if (sqlState != QLatin1String(row.state))
            continue;
        // Missing words only skip this row, so the plain row of the same state further down can
        // still match.
        if (row.words && !message.contains(QLatin1String(row.words)))
            continue;
        return row.native;
    }
    // Also reached by a state that has only rows with words when none of them fit, such as 42P16
    // without "multiple primary keys".
    return Native::RunTimeError;
}

// A failed connection leaves libpq with a message but no result to take an SQLSTATE from, so the
// text has to decide.
int NativeCodeForConnectFailure(const QString& message) {
    for (const MessageRow& row : kConnectMessages)
        if (message.contains(QLatin1String(row.words)))
            return row.native;
    // Server down, refused, unknown host or socket: nothing answers.
    return Native::ServerNotFound;
}

// The number is written in decimal with its sign, the form IsLostConnectionText searches for; a
// change of format must keep that.
QString StateText(const QString& sqlState, int native) {
    return QStringLiteral("State:%1,Native:%2,Origin:[Keldra][libpq][PostgreSQL]").arg(sqlState).arg(native);
}

bool IsLostConnectionText(const QString& stateText) {
    // The minus sign is part of the search, which keeps the digits of the SQLSTATE in the same
    // text from matching.
    for (const char* code : {"-99", "-108", "-308", "-85"})
        if (stateText.contains(QLatin1String(code)))
            return true;
    return false;
}
