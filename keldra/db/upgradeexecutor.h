#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>

class CKalveroDB;

// What the steps of the schema upgrade do to the database. The steps only decide what
// runs in which order; tests record that with an executor of their own.
class UpgradeExecutor {
public:
    virtual ~UpgradeExecutor() = default;
    // A statement whose every error stops the upgrade.
    virtual void Execute(const QString& sql) = 0;
    // A statement that may meet an object already gone or already there (-110, -265,
    // -268, -141, -143, -118 are discarded).
    virtual void ExecuteUpdate(const QString& sql) = 0;
    // True when the query opens and returns a row.
    virtual bool HasRow(const QString& sql) = 0;
    virtual bool TableExists(const QString& table) = 0;
    virtual bool ColumnExists(const QString& table, const QString& column) = 0;
    // The table from the upgrade's file folder; false when that file is missing or empty.
    virtual bool ImportTable(const QString& table) = 0;
    virtual bool AddUser(const QString& user, const QString& password) = 0;
    virtual void SetSetting(int id, const QString& value) = 0;
    // A version row as a number; 0 when missing.
    virtual int ReadVersion(int id) = 0;
    // Advances the progress window and writes the version row.
    virtual void SetNewVersion(int id, int version, const QString& name) = 0;
};

// The executor on the open connection.
class DbUpgradeExecutor : public UpgradeExecutor {
public:
    explicit DbUpgradeExecutor(CKalveroDB& db) : m_Db(db) {}
    void Execute(const QString& sql) override;
    void ExecuteUpdate(const QString& sql) override;
    bool HasRow(const QString& sql) override;
    bool TableExists(const QString& table) override;
    bool ColumnExists(const QString& table, const QString& column) override;
    bool ImportTable(const QString& table) override;
    bool AddUser(const QString& user, const QString& password) override;
    void SetSetting(int id, const QString& value) override;
    int ReadVersion(int id) override;
    void SetNewVersion(int id, int version, const QString& name) override;

private:
    CKalveroDB& m_Db;
};

// The row of a numbered table that a stored version enters at: the first whose entries
// hold it; rows.size() (no row) for any other value.
template <class Rows> std::size_t EnteredRow(const Rows& rows, int stored) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::find(rows[i].entries.begin(), rows[i].entries.end(), stored) != rows[i].entries.end())
            return i;
    return rows.size();
}
