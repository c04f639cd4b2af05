#pragma once

#include <QString>
#include <functional>

class CKalveroDB;
class QWidget;

// The database administrator's tools that need only the connection: the SQL console and
// the template and schema files. Each does nothing while no connection is open; database
// errors other than the console's go to the caller.
class AdminCommands {
public:
    // Shows the SQL console over text; true on OK. Tests answer in its place.
    using SqlConsole = std::function<bool(QWidget* parent, QString& text, CKalveroDB* db)>;
    static void InstallSqlConsole(SqlConsole console);

    explicit AdminCommands(CKalveroDB* db) : m_pDB(db) {}

    // The console keeps its text from one use to the next; on OK a non-empty text runs once
    // as it stands, and its error is shown.
    void RunSQL(QWidget* parent);
    void ImportTemplate();
    void ExportTemplate();
    void UpdateDb();

private:
    bool Connected() const;

    CKalveroDB* m_pDB;
    QString m_Text;
};
