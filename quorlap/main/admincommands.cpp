/*
 * Runs the administrator's database tools on one shared connection, testing before each database
 * call that it is open. The SQL text lives in m_Text, which the console edits in place.
 */
#include "quorlap/main/admincommands.h"

#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/prompter.h"
#include "keldra/widgets/debugdlg.h"

namespace {
AdminCommands::SqlConsole& Console() {
    static AdminCommands::SqlConsole console;
    return console;
}

bool ShowConsole(QWidget* parent, QString& text, CKalveroDB* db) {
    // An installed console takes the place of DebugDlg.
    if (Console())
        return Console()(parent, text, db);
    DebugDlg dialog(parent, &text, db);
    return dialog.exec() == QDialog::Accepted;
}
} // namespace

void AdminCommands::InstallSqlConsole(SqlConsole console) {
    Console() = std::move(console);
}

bool AdminCommands::Connected() const {
    return m_pDB && m_pDB->IsOpen();
}

void AdminCommands::RunSQL(QWidget* parent) {
    // The console comes first, so it opens even without a connection; only then are the connection
    // and the text tested. Blank text is not run.
    if (!ShowConsole(parent, m_Text, m_pDB) || !Connected() || m_Text.trimmed().isEmpty())
        return;
    try {
        m_pDB->ExecuteSQL(m_Text);
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    }
}

void AdminCommands::ImportTemplate() {
    if (Connected())
        m_pDB->ImportTable("TEMPLATE", "");
}

void AdminCommands::ExportTemplate() {
    if (Connected())
        m_pDB->ExportTemplate();
}

void AdminCommands::UpdateDb() {
    if (Connected())
        m_pDB->RefreshStuff();
}
