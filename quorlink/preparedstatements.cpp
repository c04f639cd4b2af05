/*
 * Maps statement texts to names prepared on the current connection. A new text, or a changed
 * backend pid, leads to a PREPARE under the next number.
 */
#include "quorlink/preparedstatements.h"

#include "keldra/db/kalverodb.h"

PreparedStatements::PreparedStatements(CKalveroDB& db, QString prefix)
    : m_Db(db), m_Prefix(std::move(prefix)) {}

QString PreparedStatements::Name(const QString& text, const QString& types) {
    const int pid = m_Db.BackendPid();
    if (pid != m_Pid) {
        m_Names.clear();
        m_Pid = pid;
    }
    const auto found = m_Names.find(text);
    if (found != m_Names.end())
        return found->second;
    const QString name = m_Prefix + QString::number(++m_Count);
    m_Db.ExecuteSQL("PREPARE " + name + types + " AS " + text);
    // Remembered only after PREPARE succeeded, so a failed one is tried again.
    m_Names.emplace(text, name);
    return name;
}

void PreparedStatements::Forget() {
    m_Names.clear();
    m_Pid = 0;
}
