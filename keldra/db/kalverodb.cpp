/*
 * Holds a program's connection to the PostgreSQL database: logging on, running statements, reading
 * settings and upgrading the schema. SetConnect fills the parameters, OpenOdbc makes the session
 * and checks the user, and Open adds the schema upgrade and the check for a second log-on.
 * ExecuteSQL runs a statement through RunStatement, which guards against a closed session and a
 * lost transaction, and itself adds logging, reconnection and a list of tolerated errors. Settings
 * already read are kept in a memo, which is emptied before a statement that may write and when the
 * connection closes.
 */
#include "keldra/db/kalverodb.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/db/dbbusy.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/nativecodes.h"
#include "keldra/db/rolesql.h"
#include "keldra/db/schemaupgrade.h"
#include "keldra/db/sqlreviewer.h"
#include "keldra/db/sqltext.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"

#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <libpq-fe.h>
#include <thread>

namespace {
const QString kSource = QStringLiteral("./db");
const QString kSep = QStringLiteral("-<>-");
// Sessions of the programs on this database. The cluster's superuser only maintains
// the server; its sessions are not programs.
constexpr const char* kProgramSessions = "FROM pg_stat_activity a JOIN pg_roles r ON r.rolname = a.usename "
                                         "WHERE a.datname = current_database() AND NOT r.rolsuper";

// Shared by the whole process, not kept per connection: the latest successful log-on sets it.
std::atomic<bool> g_CountFirstLap{true};
std::atomic<int> g_UpgradeWaitMs{1000};

QString LangText(int id, const char* def) {
    return CMiString::GetLangString(id, def);
}

void LogError(const QString& text, int line) {
    OutPutErrorToDebugFile(QStringLiteral("dberror.txt"), kSource, line, text, 0);
}

QString ErrorLine(const CDBException& e) {
    return e.m_strStateNativeOrigin + kSep + e.m_strError;
}

// Service accounts of the system, which log on many times and never count as users.
bool IsServiceAccount(const QString& upper) {
    // The comparison is exact, so the caller must pass the name in upper case.
    static const QStringList names{"ZENDOR",      "DBA",         "QUORDRIVER",  "QUORSERVER1",
                                   "QUORSERVER2", "QUORSERVER3", "QUORSERVER4", "QUORSERVER5"};
    return names.contains(upper);
}

QString Value(const PgResult& r, int row, int col) {
    // libpq returns an empty string for NULL, so NULL and an empty text look alike here.
    return QString::fromUtf8(PQgetvalue(r.get(), row, col));
}

// The server text: "PASSING" or empty is the installation's default connection,
// "/folder[:port]" a socket folder, "host[:port]" a TCP server.
void ParseServer(const QString& eng, ConnectParams& params) {
    // Cleared first, or the port of an earlier call would survive when the new text names none.
    params.host.clear();
    params.port.clear();
    if (eng.isEmpty() || eng.compare("PASSING", Qt::CaseInsensitive) == 0)
        return;
    // The greedy first group splits at the last colon: "timing:5433" gives the host "timing" and
    // the port "5433". A text without one to five digits after a colon is taken as a host as a
    // whole.
    static const QRegularExpression withPort("^(.*):(\\d{1,5})$");
    const auto match = withPort.match(eng);
    if (match.hasMatch() && !match.captured(1).isEmpty()) {
        params.host = match.captured(1);
        params.port = match.captured(2);
    } else {
        params.host = eng;
    }
}

// Counts the sessions of other ordinary users; duplicate when this user has two.
void CountSessions(const QStringList& users, const QString& user, int& others, bool& duplicate) {
    others = 0;
    duplicate = false;
    bool seenSelf = false;
    // Counts sessions, not distinct users. For the user U1 and the sessions U1, DBA, U2, U1, the
    // DBA session is skipped, U2 makes others 1 and the second U1 sets duplicate. A service
    // account skips its own sessions too, so it is never a duplicate.
    for (const QString& name : users) {
        const QString upper = name.toUpper();
        if (IsServiceAccount(upper))
            continue;
        if (upper == user.toUpper()) {
            duplicate = duplicate || seenSelf;
            seenSelf = true;
        } else {
            ++others;
        }
    }
}

QString ReplaceLd(QString text, long a, long b) {
    // Each replacement removes its mark, so the next search finds the following one. A text with
    // fewer marks than values simply leaves the rest out.
    for (long v : {a, b}) {
        const int at = text.indexOf(QLatin1String("%ld"));
        if (at < 0)
            break;
        text.replace(at, 3, QString::number(v));
    }
    return text;
}

bool IsAcceptedByExecute(const CDBException& e) {
    // ExecuteSQL logs an error with one of these codes and then returns as if the statement had
    // succeeded.
    for (const char* code : {"-120", "-128", "-140", "-312"})
        if (e.HasNative(code))
            return true;
    return false;
}

bool IsAcceptedByUpdate(const CDBException& e) {
    // Consulted by ExecuteSQLUpdate for errors that ExecuteSQL has already declined to accept.
    for (const char* code : {"-110", "-265", "-268", "-141", "-143", "-118"})
        if (e.HasNative(code))
            return true;
    return false;
}

QString FirstWord(const QString& sql) {
    // A statement that starts with a comment or a bracket gives an empty word, and so counts
    // neither as a read nor as a COMMIT.
    static const QRegularExpression word("^\\s*([A-Za-z]+)");
    return word.match(sql).captured(1).toUpper();
}

// A query that writes nothing: a SELECT, or a WITH whose parts only read.
bool IsRead(const QString& sql) {
    const QString word = FirstWord(sql);
    if (word == QLatin1String("SELECT"))
        return true;
    // Searches the whole text, so a WITH that has such a word only inside a literal counts as a
    // write too. That costs no more than an emptied memo.
    static const QRegularExpression writes("\\b(INSERT|UPDATE|DELETE|MERGE)\\b",
                                           QRegularExpression::CaseInsensitiveOption);
    return word == QLatin1String("WITH") && !writes.match(sql).hasMatch();
}
} // namespace

CKalveroDB::CKalveroDB() = default;

SettingsReadScope::SettingsReadScope(CKalveroDB* db) : m_Memo(db ? &db->Memo() : nullptr) {
    if (!m_Memo)
        return;
    // Scopes may nest. Entering one empties the memo, so an inner scope starts with fresh values
    // as well, while only the end of the outermost one empties it again.
    ++m_Memo->m_Depth;
    m_Memo->Forget();
}

SettingsReadScope::~SettingsReadScope() {
    if (m_Memo && --m_Memo->m_Depth == 0)
        m_Memo->Forget();
}

CKalveroDB::~CKalveroDB() {
    RemoveModelessUpgradeDlg();
    Close();
}

bool CKalveroDB::GetCountFirstLap() {
    return g_CountFirstLap.load();
}

void CKalveroDB::SetUpgradeWaitMs(int ms) {
    g_UpgradeWaitMs.store(ms);
}

void CKalveroDB::ResetRefreshCache() {
    CCurrentRaceRecord::DeleteUserRefresh();
}

void CKalveroDB::LogException(const CDBException& e, int line) {
    LogError(ErrorLine(e), line);
}

bool CKalveroDB::IsOpen() const {
    return m_Session.IsOpen();
}

void CKalveroDB::Close() {
    m_Session.Close();
    m_Memo.Forget();
    // m_ReconnectCancelled is left alone on purpose of its use in RunStatement: it has to outlast
    // the close, so that later statements still get the cancel error. A new connection clears it.
    m_TransactionLost = false;
}

bool CKalveroDB::bIsUser(const QString& name) const {
    // Close leaves m_User in place, so the name counts only while the session is open.
    return IsOpen() && m_User.toUpper() == name.toUpper();
}

// Only sets the parameters and does not touch an open session. Reconnect uses them again through
// OpenOdbc, so it logs on as the user last set here.
void CKalveroDB::SetConnect(const QString& user, const QString& password) {
    const QString eng = GetValueFromGeneralSettings(68, nullptr).trimmed();
    const QString dbn = GetValueFromGeneralSettings(67, nullptr).trimmed();
    m_ConnectString = QStringLiteral("ENG=%1;DBN=%2;DSN=PASSING;UID=%3;PWD=%4").arg(eng, dbn, user, password);
    ParseServer(eng, m_Params);
    m_Params.dbname = dbn;
    m_Params.user = user;
    m_Params.password = password;
}

void CKalveroDB::LogAndThrow(const QString& text, int code) {
    LogError(text, __LINE__);
    throw CKalveroDBException(text, code);
}

// False means that the server answered but the user was refused; a database error is logged,
// closes the session and is thrown on. Reconnect depends on the difference: it tries again after
// an exception and stops after either result.
bool CKalveroDB::OpenOdbc() {
    try {
        m_Session.Connect(m_Params);
        m_TransactionLost = false;
        m_ReconnectCancelled = false;
        PgResult user = m_Session.Execute("SELECT CURRENT_USER FROM DUMMY");
        if (PQntuples(user.get()) < 1) {
            Close();
            return false;
        }
        m_User = Value(user, 0, 0);
        // Reset before the look-up, or the accounts that skip it would inherit the rights of the
        // previous user.
        m_RaceAdmin = false;
        m_GrantedUserId.clear();
        // These three accounts need no row in GRANTEDUSER, and m_RaceAdmin stays false for them.
        if (!bIsUser("DBA") && !bIsUser("ADMIN") && !bIsUser("ZENDOR")) {
            PgResult row = m_Session.Execute("SELECT RACEADMIN,AUTOID FROM GRANTEDUSER WHERE "
                                             "GRANTEDUSER=CURRENT_USER::citext ORDER BY AUTOID");
            // A user without a row of the system must not keep a working connection.
            if (PQntuples(row.get()) < 1) {
                Close();
                return false;
            }
            m_RaceAdmin = Value(row, 0, 0).toInt() != 0;
            m_GrantedUserId = Value(row, 0, 1);
            if (m_GrantedUserId.isEmpty()) {
                UserClose();
                return false;
            }
        }
        ResetRefreshCache();
        return true;
    } catch (const CDBException& e) {
        LogError(ErrorLine(e), __LINE__);
        Close();
        throw;
    }
}

QStringList CKalveroDB::ConnectionUsers() {
    QStringList users;
    CKalveroRecord rs(this);
    // Gives one entry per session, so a user with two sessions appears twice. CountSessions needs
    // that to notice a duplicate.
    if (!rs.Open(QString("SELECT a.usename ") + kProgramSessions + " ORDER BY a.pid", true))
        throw CDBException(StateText("58000", Native::RunTimeError), "Can't read the connection list");
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString name;
        rs.GetFieldValue(0, name);
        users << name;
    }
    return users;
}

bool CKalveroDB::Open(QString user, const QString& password, int* otherUsers) {
    try {
        // Roles are upper-case; the log-on compares names exactly.
        user = user.toUpper();
        SetConnect(user, password);
        if (!OpenOdbc() || !IsOpen())
            return false;
        // Kept for the log-on after an upgrade: user itself may turn into "TEST" on the next
        // lines, which serves only the session count further down.
        const QString typed = user;
        if (user.isEmpty())
            user = QStringLiteral("TEST");

        auto upgrade = CurrentSchemaUpgrade();
        if (upgrade && upgrade->NeedToUpdate(*this)) {
            // The upgrade runs as DBA. The user's own session is closed first, or it would be
            // among the connections counted below.
            Close();
            SetConnect("DBA", DbaPassword);
            if (!OpenOdbc())
                return false;
            int connections = 0;
            try {
                CKalveroRecord count(this);
                if (!count.Open(QString("SELECT count(*) ") + kProgramSessions, true) || count.IsEOF()) {
                    Close();
                    return false;
                }
                count.GetFieldValue(0, connections);
            } catch (const CDBException&) {
                Close();
                throw;
            }
            // One connection is this DBA session itself, so a count of 2 already means that
            // another program is logged on.
            if (connections > 1) {
                Close();
                LogAndThrow("Close all Quorlap clients and Quorlink client and try again!", 2);
            }
            // Has to come before the upgrade, because the window's text reads the version to
            // upgrade from out of the settings.
            SetModelessUpgradeDlg(CurrentTotalVersion);
            try {
                upgrade->Upgrade(*this);
            } catch (...) {
                // The user's program must not go on as "DBA" after a failed step.
                RemoveModelessUpgradeDlg();
                Close();
                throw;
            }
            RemoveModelessUpgradeDlg();
            Close();
            // The program goes on with the account that was typed, through a fresh log-on, since
            // OpenOdbc also has to read that user's rights again.
            SetConnect(typed, password);
            if (!OpenOdbc())
                return false;
        }

        // Set before the session list is read, so a log-on refused from here on leaves 0 and not
        // the caller's old number.
        if (otherUsers)
            *otherUsers = 0;
        // A session that has just ended may still be listed for a moment: a second
        // session of this user must show up twice before the log-on is refused.
        int others = 0;
        bool duplicate = false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The second pass counts everything anew. Without a duplicate in the first pass the
            // loop ends with no pause.
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            QStringList users;
            try {
                users = ConnectionUsers();
            } catch (const CDBException& e) {
                LogError(ErrorLine(e), __LINE__);
                Close();
                return false;
            }
            CountSessions(users, user, others, duplicate);
            if (!duplicate)
                break;
        }
        if (duplicate) {
            Close();
            LogAndThrow(LangText(327, "The user is already logged on."), 1);
        }
        if (otherUsers)
            *otherUsers = others;
        // Read only after the checks above, so a refused log-on leaves the value as it was.
        g_CountFirstLap.store(GetBoolValueFromGeneralSettings(7, this));
        return true;
    } catch (const CDBException& e) {
        RemoveModelessUpgradeDlg();
        LogError(ErrorLine(e), __LINE__);
        throw;
    }
}

bool CKalveroDB::OpenDBA() {
    return Open("DBA", DbaPassword, nullptr);
}

bool CKalveroDB::OpenZendor() {
    return Open("ZENDOR", ZendorPassword, nullptr);
}

void CKalveroDB::UserClose() {
    // The test needs both the open session and m_User, so it must run before they are cleared
    // below.
    if (IsOpen() && !bIsUser("DBA") && !bIsUser("ADMIN") && !bIsUser("ZENDOR"))
        ResetRefreshCache();
    m_RaceAdmin = false;
    m_GrantedUserId.clear();
    m_User.clear();
    Close();
}

// A session list that cannot be read is logged and counts as nobody else, while
// NumberZendorLoggedOn throws in that case.
bool CKalveroDB::OtherUserLoggedOn() {
    try {
        for (const QString& name : ConnectionUsers())
            if (name != "ZENDOR" && name != "DBA" && name != m_User)
                return true;
    } catch (const CDBException& e) {
        LogError(ErrorLine(e), __LINE__);
    }
    return false;
}

int CKalveroDB::NumberZendorLoggedOn() {
    QStringList users;
    try {
        users = ConnectionUsers();
    } catch (const CDBException& e) {
        LogError(ErrorLine(e), __LINE__);
        LogAndThrow("Failed to call sa_conn_info!", 5);
    }
    return int(users.count("ZENDOR"));
}

QString CKalveroDB::PasswordVerifier(const QString& user, const QString& password) {
    if (!IsOpen())
        throw CDBException(StateText("08003", Native::NotConnected), "Not connected to a database");
    // The verifier is made from a C string: a NUL would cut the password short.
    if (password.contains(QChar(0)))
        throw CDBException(StateText("22023", Native::RunTimeError),
                           "A password cannot hold a NUL character");
    // The method is named outright, so libpq need not ask the server for its password setting. The
    // name is upper-cased as it is at log-on.
    char* verifier = PQencryptPasswordConn(Handle(), password.toUtf8().constData(),
                                           user.toUpper().toUtf8().constData(), "scram-sha-256");
    if (!verifier)
        throw CDBException(StateText("58000", Native::RunTimeError),
                           "Can't make a password verifier: " +
                               QString::fromUtf8(PQerrorMessage(Handle())).trimmed());
    // Copied before the buffer is given back; memory that libpq allocated has to be released with
    // PQfreemem.
    const QString secret = QString::fromUtf8(verifier);
    PQfreemem(verifier);
    return secret;
}

bool CKalveroDB::AddUser(const QString& user, const QString& password, bool raceAdmin) {
    static const QRegularExpression valid("^[A-Za-z0-9_]{1,50}$");
    // A bad name is refused before the transaction begins, so there is nothing to roll back.
    if (!valid.match(user).hasMatch()) {
        const QString text = QStringLiteral("Invalid user name: %1").arg(user);
        LogError(text, __LINE__);
        KMessageBox(text, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return false;
    }
    const QString name = user.toUpper();
    const QString literal = SqlQuote(name);
    const QString flag = raceAdmin ? "1" : "0";
    try {
        // The server gets a verifier, never the password, so no log can hold it.
        const QString secret = PasswordVerifier(name, password);
        // The role, its membership and its row are made together or not at all. A role left
        // without a row in GRANTEDUSER would be turned away by OpenOdbc.
        ExecuteSQL("BEGIN TRANSACTION");
        ExecuteSQL(GrantConnectSql(name, secret));
        ExecuteSQL(GrantMembershipSql("NORMALUSER", name));
        // For a user who already has a row this sets the flag and the insert below adds nothing.
        // For a new user it changes no row and the insert does the work.
        ExecuteSQL("UPDATE GRANTEDUSER SET RACEADMIN=" + flag + " WHERE GRANTEDUSER=" + literal);
        ExecuteSQL("INSERT INTO GRANTEDUSER (GRANTEDUSER,RACEADMIN) SELECT " + literal + "," + flag +
                   " WHERE NOT EXISTS (SELECT 1 FROM GRANTEDUSER WHERE GRANTEDUSER=" + literal + ")");
        // Every other log-on member of the group gets a row too, never with rights of its own.
        ExecuteSQL(MissingGrantedUsersSql(true));
        ExecuteSQL("COMMIT TRANSACTION");
        return true;
    } catch (const CDBException& e) {
        KMessageBox(e.m_strError, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        try {
            // The failure may have come before BEGIN, for instance while making the verifier, and
            // then there is no transaction to end.
            if (InTransaction())
                ExecuteSQL("ROLLBACK TRANSACTION");
        } catch (const CDBException&) {
        }
        return false;
    }
}

void CKalveroDB::SetNonBlocking() {
    if (m_User.isEmpty() || !IsOpen())
        return;
    // A locked row fails at once instead of waiting.
    ExecuteSQL("ALTER ROLE " + SqlIdentifier(m_User) + " SET lock_timeout = '1ms'");
    // ALTER ROLE takes effect only for sessions that start later, so the running session is set
    // separately.
    ExecuteSQL("SET lock_timeout = '1ms'");
}

void CKalveroDB::SetBlocking() {
    if (m_User.isEmpty() || !IsOpen())
        return;
    ExecuteSQL("ALTER ROLE " + SqlIdentifier(m_User) + " RESET lock_timeout");
    // 0 switches the timeout off in this session, so it waits for a lock without limit. Later
    // sessions of the role go back to the server's own default through the RESET above.
    ExecuteSQL("SET lock_timeout = 0");
}

QString CKalveroDB::GetValueGeneralSettings(unsigned int id, const QString& def) {
    const QString key = QStringLiteral("setting %1").arg(id);
    // A kept entry without a value means that the row is known to be missing, so the default
    // applies without another query. The default itself is not kept, as the next caller may pass a
    // different one.
    if (const auto* kept = m_Memo.Find(key))
        return kept->value_or(def);
    try {
        CKalveroRecord rs(this);
        if (!rs.Open("SELECT VALUE,NAME FROM GENERALSETTING WHERE AUTOID=" + QString::number(id)))
            return def;
        std::optional<QString> value;
        if (!rs.IsEOF())
            rs.GetFieldValue(0, value.emplace());
        m_Memo.Keep(key, value);
        return value.value_or(def);
    } catch (const CDBException& e) {
        LogError(ErrorLine(e), __LINE__);
        // An error is answered with "-1" instead of def, and is not kept in the memo.
        return QStringLiteral("-1");
    }
}

// False means that a new row was inserted, true that the update ran instead. It does not tell
// success from failure: an error of the update leaves as an exception.
bool CKalveroDB::SetValueGeneralSettings(unsigned int id, const QString& value) {
    const QString literal = SqlQuote(value);
    try {
        ExecuteInsertOrRaise("INSERT INTO GENERALSETTING (VALUE,AUTOID,NAME) VALUES(" + literal + "," +
                             QString::number(id) + ",'Default')");
        return false;
    } catch (const CDBException&) {
        // Inside a transaction the failed insert was rolled back to its savepoint.
        ExecuteSQL("UPDATE GENERALSETTING SET VALUE=" + literal + " WHERE AUTOID=" + QString::number(id));
        return true;
    }
}

QString CKalveroDB::sGetCurrentUsedLicens(int* minLapTime) {
    const QString minimumKey = QStringLiteral("track minimum lap"), userKey = QStringLiteral("track user");
    const auto* keptMinimum = m_Memo.Find(minimumKey);
    // Both values come from one query, so the memo answers only when it holds the two of them.
    if (const auto* keptUser = m_Memo.Find(userKey); keptMinimum && keptUser) {
        if (minLapTime)
            *minLapTime = keptMinimum->value_or(QString()).toInt();
        return keptUser->value_or(QString());
    }
    try {
        CKalveroRecord rs(this);
        if (rs.Open("SELECT COALESCE(ROUND(1000*MINLAPTIME),0)::integer, GRANTEDUSER FROM TRACKLICENS "
                    "WHERE USED=1 ORDER BY TRACKLICENS",
                    true) &&
            !rs.IsEOF()) {
            // The query has already multiplied by 1000 and rounded: 12.5 arrives as 12500, and a
            // missing minimum as 0.
            int ms = 0;
            QString grantedUser;
            rs.GetFieldValue(0, ms);
            rs.GetFieldValue(1, grantedUser);
            if (minLapTime)
                *minLapTime = ms;
            // The missing user is kept as the text NULL, so the memo and the query give the same
            // answer.
            const QString user = grantedUser.isEmpty() ? QStringLiteral("NULL") : grantedUser;
            m_Memo.Keep(minimumKey, QString::number(ms));
            m_Memo.Keep(userKey, user);
            return user;
        }
    } catch (const CDBException& e) {
        LogError(ErrorLine(e), __LINE__);
    }
    // Reached after a logged error, and also when no row is marked as used. There is no default:
    // the caller gets an exception.
    LogAndThrow("Can't get lap time and granted user from tracklicens", 3);
    return {};
}

void CKalveroDB::RefreshStuff() {
    if (auto upgrade = CurrentSchemaUpgrade())
        upgrade->RefreshStuff(*this);
}

void CKalveroDB::SetModelessUpgradeDlg(int toVersion) {
    // An existing window is reused, and only its text is renewed.
    if (!m_Progress) {
        m_Progress = CreateProgressWindow();
        m_Progress->SetRange(0, 15);
        // The upgrade cannot be cancelled half-way.
        m_Progress->ForbidCancel();
    }
    m_Progress->BringToTop();
    const long from = GetValueGeneralSettings(10000, "0").toLong();
    m_Progress->SetText(ReplaceLd(LangText(663, "Db upgrade from %ld to %ld."), from, toVersion));
    WaitHandlingEvents(g_UpgradeWaitMs.load());
}

void CKalveroDB::UpdateModelessUpgradeDlg() {
    // Without a window there is neither a step nor a pause, so a call outside an upgrade costs
    // nothing.
    if (!m_Progress)
        return;
    m_Progress->Step();
    WaitHandlingEvents(g_UpgradeWaitMs.load());
}

void CKalveroDB::RemoveModelessUpgradeDlg() {
    m_Progress.reset();
}

namespace {
// The mark by which IsReconnectCancelled knows the error. It is looked for at the end of the state
// text, so nothing may be added after it.
const QLatin1String kCancelledOrigin("Origin:[Keldra][reconnect cancelled]");

CDBException CancelledError(int native) {
    return CDBException(QStringLiteral("State:08003,Native:%1,").arg(native) + kCancelledOrigin,
                        LangText(165, "Lost connection to database."));
}
} // namespace

bool CKalveroDB::IsReconnectCancelled(const CDBException& e) {
    return e.m_strStateNativeOrigin.endsWith(kCancelledOrigin);
}

void CKalveroDB::SetReconnectCancelledHandler(std::function<void()> handler) {
    m_OnReconnectCancelled = std::move(handler);
}

// Tries to log on again with the last parameters until OpenOdbc returns or the window is
// cancelled. True means that the session is open again. Open transactions are not restored;
// ExecuteSQL deals with them.
bool CKalveroDB::Reconnect(int pauseMs) {
    Close();
    // The upgrade's window cannot be cancelled: behind it nothing is tried again.
    const bool upgrading = m_Progress != nullptr;
    if (!m_Progress) {
        m_Progress = CreateProgressWindow();
        m_Progress->SetRange(0, 100);
    }
    m_Progress->BringToTop();
    m_Progress->SetText(LangText(165, "Lost connection to database."));
    while (!m_Progress->TimeToCancel()) {
        m_Progress->BringToTop();
        m_Progress->Step();
        try {
            OpenOdbc();
            break;
        } catch (const CDBException&) {
            WaitHandlingEvents(pauseMs);
        }
    }
    // A window left behind would make the next Reconnect take itself for part of an upgrade.
    RemoveModelessUpgradeDlg();
    // During an upgrade the state is simply returned, and ExecuteSQL goes on to throw the first
    // error. Otherwise a session still closed means that the user cancelled or that OpenOdbc
    // refused the user, and both end in the cancel error below.
    if (IsOpen() || upgrading)
        return IsOpen();
    // Set before the handler runs, so a statement the handler tries already gets the cancel error
    // from RunStatement.
    m_ReconnectCancelled = true;
    if (m_OnReconnectCancelled)
        m_OnReconnectCancelled();
    // The server's own words would tell the user nothing the cancel did not.
    int native = Native::ConnectionTerminated;
    // ExecuteSQL calls this from its catch block, so the current exception is the one that
    // reported the loss. Its native code is carried over: "Native:-7" gives -7. Without such an
    // exception or code the preset value stays.
    try {
        if (const std::exception_ptr lost = std::current_exception())
            std::rethrow_exception(lost);
    } catch (const CDBException& e) {
        const QRegularExpressionMatch code =
            QRegularExpression("Native:(-?\\d+)").match(e.m_strStateNativeOrigin);
        if (code.hasMatch())
            native = code.captured(1).toInt();
    } catch (...) {
    }
    throw CancelledError(native);
}

// Asks the new session what became of a transaction of the lost one. A missing number, an error or
// any other status counts as not committed, so success is reported only when the server confirms
// it.
bool CKalveroDB::Committed(long long transaction) {
    if (transaction <= 0)
        return false;
    try {
        // Goes straight to the session, so an error here cannot start another reconnection.
        PgResult status =
            m_Session.Execute(QStringLiteral("SELECT txid_status(%1) = 'committed'").arg(transaction));
        return PQntuples(status.get()) == 1 && Value(status, 0, 0) == QLatin1String("t");
    } catch (const CDBException& e) {
        LogException(e, __LINE__);
        return false;
    }
}

PgResult CKalveroDB::RunStatement(const QString& sql) {
    return RunStatement(sql, {});
}

PgResult CKalveroDB::RunStatement(const QString& sql, const SqlParams& params) {
    // A write, a commit or a rollback may change what was read.
    if (m_Memo.Active() && !IsRead(sql))
        m_Memo.Forget();
    if (!m_Session.IsOpen()) {
        if (m_ReconnectCancelled)
            throw CancelledError(Native::NotConnected);
        throw CDBException(StateText("08003", Native::NotConnected), "Not connected to a database");
    }
    if (m_TransactionLost) {
        const QString word = FirstWord(sql);
        // The new session has no transaction, and PostgreSQL answers a COMMIT outside one with a
        // mere warning. It has to fail here, or the caller would believe its work stored.
        if (word == "COMMIT" || word == "END") {
            m_TransactionLost = false;
            throw CDBException(StateText("08007", Native::RunTimeError),
                               "The connection was lost inside the transaction; nothing of it was committed");
        }
        // These words end the lost transaction or start a new one, so the flag has done its duty
        // and the statement runs.
        if (word == "ROLLBACK" || word == "ABORT" || word == "BEGIN" || word == "START")
            m_TransactionLost = false;
    }
    return m_Session.Execute(sql, params);
}

void CKalveroDB::ExecuteSQL(const QString& sql) {
    ExecuteSQL(sql, {});
}

void CKalveroDB::ExecuteSQL(const QString& sql, const SqlParams& params) {
    QString copy = sql;
    const int level = DebugLog::GetDebugLevel();
    if (level & DebugLevel::Sql) {
        // The copy handed to the reviewer is the text that runs, while the log keeps the caller's
        // sql. A refusal skips the statement and returns without an error.
        if (auto reviewer = CurrentSqlReviewer(); reviewer && !reviewer->Review(copy, this))
            return;
    }
    if (level & DebugLevel::Entry)
        OutPutToDebugFile(kSource, __LINE__, SqlForLog(sql), DebugLevel::Entry, 0);
    // Noted before the statement runs, because after a lost connection the new session knows
    // nothing of the old transaction.
    const bool inTransaction = InTransaction();
    const QString word = FirstWord(copy);
    const bool commits = inTransaction && (word == "COMMIT" || word == "END");
    // Goes round again only after a reconnection outside a transaction; the other paths return or
    // throw.
    for (;;) {
        try {
            if (params.empty())
                RunStatement(copy);
            else
                RunStatement(copy, params);
            return;
        } catch (const CDBException& e) {
            // Within ExecuteInsertOrRaise this code is an expected outcome, so it goes to the
            // caller without an entry in the log.
            if (m_DuplicateExpected && e.HasNative("-193"))
                throw;
            LogError(ErrorLine(e) + kSep + SqlForLog(sql), __LINE__);
            // Read before Reconnect, which closes the session that knows the number.
            const long long transaction = m_Session.TransactionId();
            // When the user cancels, Reconnect throws its own error from here and the rest of this
            // handler does not run.
            if (e.IsLostConnection() && Reconnect(200)) {
                // The server rolled the open transaction back: running the statement
                // alone would commit half of it.
                if (!inTransaction)
                    continue;
                // Unless it was the answer to the COMMIT that got lost, not the COMMIT.
                if (commits && Committed(transaction)) {
                    LogError(
                        QStringLiteral("The answer to the COMMIT was lost; the transaction was committed"),
                        __LINE__);
                    return;
                }
                // Set only after Reconnect, since OpenOdbc clears the flag. The statement's error
                // is still handled below, and a later COMMIT fails in RunStatement.
                m_TransactionLost = true;
            }
            if (!e.HasNative("-193"))
                LogError(ErrorLine(e), __LINE__);
            if (IsAcceptedByExecute(e))
                return;
            throw;
        } catch (...) {
            LogError("catch ... " + SqlForLog(sql), __LINE__);
            throw;
        }
    }
}

void CKalveroDB::ExecuteInsertOrRaise(const QString& sql) {
    // The earlier value is put back on both ways out, not simply false, so a nested call does not
    // end the expectation of the outer one.
    const bool outer = m_DuplicateExpected;
    m_DuplicateExpected = true;
    try {
        ExecuteSQL(sql);
    } catch (...) {
        m_DuplicateExpected = outer;
        throw;
    }
    m_DuplicateExpected = outer;
}

// Widens the tolerance for updates: what ExecuteSQL throws is checked against a second list of
// codes, and only an error outside both lists reaches the caller.
void CKalveroDB::ExecuteSQLUpdate(const QString& sql) {
    try {
        ExecuteSQL(sql);
    } catch (const CDBException& e) {
        LogError(ErrorLine(e) + kSep + SqlForLog(sql), __LINE__);
        if (IsAcceptedByUpdate(e))
            return;
        throw;
    }
}
