#pragma once

#include <QString>
#include <map>

class CKalveroDB;

// Statements that insertion runs again and again, prepared once on each connection: planning
// them cost more than running them. A renewed connection has none of the old one's.
class PreparedStatements {
public:
    // prefix: of the names, unique to the owner.
    PreparedStatements(CKalveroDB& db, QString prefix);

    // The name of the statement prepared for text on this connection (types: the parameters'
    // list such as "(integer,integer)", or empty), prepared now when it is not yet.
    QString Name(const QString& text, const QString& types = QString());
    // A statement failed: the next use prepares afresh.
    void Forget();

private:
    CKalveroDB& m_Db;
    QString m_Prefix;
    std::map<QString, QString> m_Names; // text -> name, on the connection of m_Pid
    int m_Pid = 0;
    // Names are never used twice, so a statement left on the server cannot clash.
    int m_Count = 0;
};
