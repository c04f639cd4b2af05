#pragma once

#include "keldra/db/dbexception.h"
#include "keldra/db/pgsession.h"
#include "keldra/db/progresswindow.h"
#include "keldra/db/settingsmemo.h"
#include "keldra/util/micdatetime.h"
#include "keldra/util/settingsstore.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Activity;
class CKalveroRecord;

// The one database connection of a process: log-on, users, statements and their
// error rules, the general-setting rows and the track row.
class CKalveroDB : public GeneralSettingsStore {
public:
    static constexpr const char* DbaPassword = "KAL508VERO774";
    static constexpr const char* ZendorPassword = "ZEN619DOR283";
    // The total schema version this release brings a database to.
    static constexpr int CurrentTotalVersion = 335;

    CKalveroDB();
    virtual ~CKalveroDB();
    CKalveroDB(const CKalveroDB&) = delete;
    CKalveroDB& operator=(const CKalveroDB&) = delete;

    // Log-on: true when connected and accepted. otherUsers (may be null) receives the
    // number of connections of other ordinary users. Raises CKalveroDBException code 1
    // for a second log-on of the same user, code 2 when an upgrade is needed while
    // others are connected, and CDBException for a refused connection.
    bool Open(QString user, const QString& password, int* otherUsers = nullptr);
    bool OpenDBA();
    bool OpenZendor();
    bool IsOpen() const override;
    // Log-off.
    virtual void UserClose();
    void Close();

    QString GetUser() const { return m_User; }
    QString GetGrantedUserId() const { return m_GrantedUserId; }
    // "ENG=...;DBN=...;DSN=PASSING;UID=...;PWD=..." of the current or last open.
    const QString& GetConnect() const { return m_ConnectString; }
    bool bIsUser(const QString& name) const;
    bool bUserIsAdmin() const { return bIsUser(QStringLiteral("ADMIN")); }
    bool bUserIsDBA() const { return bIsUser(QStringLiteral("DBA")); }
    bool bUserIsRaceAdmin() const { return IsOpen() && m_RaceAdmin; }

    // A connection of another ordinary user to this database.
    bool OtherUserLoggedOn();
    // Connections of "ZENDOR" to this database; code 5 when the list cannot be read.
    int NumberZendorLoggedOn();
    // Creates (or re-passwords) a log-on user in group NORMALUSER with its GRANTEDUSER
    // row. The name must be 1-50 letters, digits or underscores; it is upper-cased.
    // Errors are shown and rolled back; false then.
    bool AddUser(const QString& user, const QString& password, bool raceAdmin);
    // The SCRAM verifier of the password that the server stores for the user, made on this
    // connection: statements carry it in place of the password. Throws when none can be made.
    QString PasswordVerifier(const QString& user, const QString& password);
    void SetNonBlocking();
    void SetBlocking();

    QString GetValueGeneralSettings(unsigned int id, const QString& def) override;
    bool SetValueGeneralSettings(unsigned int id, const QString& value) override;
    // The track row in use: its minimum lap time in whole ms into minLapTime (0 when
    // not set) and its GRANTEDUSER as text ("NULL" when empty); code 3 when missing.
    QString sGetCurrentUsedLicens(int* minLapTime);
    // The setting reads kept while a command runs (SettingsReadScope).
    SettingsMemo& Memo() { return m_Memo; }

    // Functions, procedures, triggers, views and rights of the schema upgrade.
    void RefreshStuff();

    // Writes the TEMPLATE table to "templateunload.txt" of the upgrade's file folder;
    // a file that cannot be written is reported, a database error raised.
    void ExportTemplate();
    // Replaces the rows of a table of DBA by those of a tab-delimited file (the folder's
    // "<table>.txt" when fileName is empty). False, with the table untouched, when the
    // file is missing or empty, the old rows cannot be deleted or the commit fails; a
    // file the server refuses raises its database error after rolling back. Inside an open
    // transaction it works under a savepoint and commits nothing: the caller commits.
    bool ImportTable(const std::string& table, const std::string& fileName);

    // Progress window of the schema upgrade (it cannot be cancelled).
    void SetModelessUpgradeDlg(int toVersion);
    void UpdateModelessUpgradeDlg();
    void RemoveModelessUpgradeDlg();

    // Runs one statement that returns no rows. Returns normally when it ran, was
    // cancelled in review or hit an accepted code (-120, -128, -140, -312); raises
    // CDBException otherwise. A lost connection is reopened and the statement run
    // again, unless a transaction was open: then the error reaches the caller, who
    // rolls back.
    void ExecuteSQL(const QString& sql);
    // ExecuteSQL with values bound to $1, $2 ...: the way typed text reaches a statement.
    void ExecuteSQL(const QString& sql, const SqlParams& params);
    // ExecuteSQL that also accepts -110, -265, -268, -141, -143 and -118 (schema upgrade).
    void ExecuteSQLUpdate(const QString& sql);
    // ExecuteSQL of an INSERT whose row may be there already: the duplicate key (-193) is
    // raised without a line in the error log, since the caller then updates the row.
    void ExecuteInsertOrRaise(const QString& sql);

    // Stamps the change type in DBA.REFRESH with time, or with the server's clock when
    // time is null, and forgets this process's cached stamps of the type.
    void TimeToRefreshItem(const QString& type, const MiCDateTime* time);

    // ---- Activity status and race writes. Database errors reach the caller; a failed
    // step of a recursive change leaves the earlier steps written.

    // Changes the activity's row from its loaded status to status, guarded so that a
    // row another program changed meanwhile is left alone; a group follows its last
    // finished heat, a lock goes down to finished children, "Prepared" goes up to the
    // top. False for a null activity and for "Running"/"Yellow" from "Locked"; raises
    // CKalveroDBException code 3 for an unknown status. The AutoId of each row written
    // is appended to changed; signal stamps "U_ACTIVITY". The in-memory status stays.
    bool UpdateActivityStatus(Activity* activity, const QString& status, bool signal,
                              std::vector<int>* changed);
    // The same for a row loaded by id; true without writing when it cannot be loaded.
    bool UpdateInternalActivityStatus(int activityId, const QString& status, bool signal,
                                      std::vector<int>* changed);
    // Sets and clears FLAGS bits in the row, keeping bits that other programs set.
    // Nothing is written when only setting and the loaded flags share a bit with setBits.
    bool SetActivityFlag(const Activity* activity, int setBits, int clearBits, bool signal);
    void UpdateParticiPantActive(int participantId, bool active);
    // Copies the points rule for the activity with two fresh random seeds.
    void AddActivityRule(int activityId, int ruleId);
    // The car of a transponder that has none: named and numbered by the transponder.
    void CreateCar(long long transponder);

    // Called each time the user cancels the reconnection of a lost connection, which then
    // stays closed; null for none. The handler must not use the connection.
    void SetReconnectCancelledHandler(std::function<void()> handler);
    // The error of a statement that ran into a cancelled reconnection, or that came after it
    // before the next log-on: its text says the connection was lost, in the user's language.
    static bool IsReconnectCancelled(const CDBException& e);

    bool InTransaction() const { return m_Session.InTransaction(); }
    int BackendPid() const { return m_Session.BackendPid(); }
    // The libpq connection, for COPY; null when closed.
    pg_conn* Handle() const { return m_Session.Handle(); }

    static bool GetCountFirstLap();
    // Pause after each step of the upgrade progress window (1000 ms).
    static void SetUpgradeWaitMs(int ms);

protected:
    // Runs one text on the session; every statement and query goes through here.
    virtual PgResult RunStatement(const QString& sql);
    // A statement with bound values; the text holds only $n where the values go.
    virtual PgResult RunStatement(const QString& sql, const SqlParams& params);

private:
    friend class CKalveroRecord;

    bool OpenOdbc();
    void SetConnect(const QString& user, const QString& password);
    // Closes the lost connection and reopens it behind the progress window, pausing
    // pauseMs between failed attempts; true when it is open again. Called while the lost
    // connection's error is handled; when the user cancels, that error is raised again
    // marked as cancelled (it still counts as a lost connection).
    bool Reconnect(int pauseMs);
    // Whether the server committed the transaction of that id (asked after a lost COMMIT).
    bool Committed(long long transaction);
    // The user names of the connections to this database.
    QStringList ConnectionUsers();
    static void ResetRefreshCache();
    void InsertRefreshItem(const QString& type, const MiCDateTime* time);
    // Appends the exception to "dberror.txt".
    static void LogException(const CDBException& e, int line);
    void LogAndThrow(const QString& text, int code);

    PgSession m_Session;
    QString m_ConnectString;
    ConnectParams m_Params;
    QString m_User;
    bool m_RaceAdmin = false;
    QString m_GrantedUserId;
    std::unique_ptr<ProgressWindow> m_Progress;
    // ExecuteInsertOrRaise is running.
    bool m_DuplicateExpected = false;
    // A reconnect ended the caller's transaction: its COMMIT must not report success.
    bool m_TransactionLost = false;
    // The user cancelled a reconnection since the last open.
    bool m_ReconnectCancelled = false;
    std::function<void()> m_OnReconnectCancelled;
    SettingsMemo m_Memo;
};
