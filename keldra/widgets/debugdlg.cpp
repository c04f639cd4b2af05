/*
 * Shows an SQL statement in an editable console and runs SQL typed there against the given
 * database. As a reviewer it opens modally on the caller's string, and the result of exec becomes
 * the answer of the review. RunSQL picks the path by keyword: ShowSelect fills the list with a
 * header and rows, while an UPDATE or INSERT goes to ExecuteSQL. OK writes the edited text back;
 * Cancel leaves the string as it was.
 */
#include "keldra/widgets/debugdlg.h"

#include "keldra/db/dbbusy.h"
#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqlreviewer.h"
#include "keldra/util/prompter.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
class ConsoleReviewer : public SqlReviewer {
public:
    bool Review(QString& sql, CKalveroDB* db) override {
        DebugDlg dlg(nullptr, &sql, db);
        return dlg.exec() != QDialog::Rejected;
    }
};
} // namespace

DebugDlg::DebugDlg(QWidget* parent, QString* text, CKalveroDB* db)
    : QDialog(parent), m_Text(text), m_Db(db), m_Edit(new QPlainTextEdit(this)),
      m_List(new QListWidget(this)) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("SQL"));
    m_Edit->setObjectName(QString::number(IDC_EDIT));
    m_List->setObjectName(QString::number(IDC_LIST));
    if (m_Text)
        m_Edit->setPlainText(*m_Text);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Avbryt"), this);
    auto* run = new QPushButton(QStringLiteral("Kör sql"), this);
    run->setObjectName(QString::number(IDC_RUNSQL));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one of them.
    for (QPushButton* b : {ok, cancel, run})
        b->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &DebugDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &DebugDlg::reject);
    connect(run, &QPushButton::clicked, this, &DebugDlg::RunSQL);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(run);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Edit, 1);
    layout->addWidget(m_List, 2);
    layout->addLayout(buttons);
    resize(640, 480);
}

void DebugDlg::InstallAsSqlReviewer() {
    InstallSqlReviewer(std::make_shared<ConsoleReviewer>());
}

// The string is written before exec returns, so the code that opened the console finds the edited
// statement in it.
void DebugDlg::accept() {
    QDialog::accept();
    if (m_Text)
        *m_Text = m_Edit->toPlainText();
}

void DebugDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Accepting the event ends it here, so QDialog never sees the key and neither presses a
        // button nor rejects.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void DebugDlg::RunSQL() {
    // Run pressed again during the reconnect wait of a running statement: that one goes on.
    if (DatabaseBusy::IsBusy())
        return;
    m_List->clear();
    if (!m_Db)
        return;
    // The text runs as typed: upper-casing it would change its string literals.
    const QString sql = m_Edit->toPlainText();
    // Only the keyword search uses the upper-case copy, so "select" is found too. A text with none
    // of the three words runs nothing.
    const QString upper = sql.toUpper();
    try {
        if (upper.contains(QLatin1String("SELECT")))
            ShowSelect(sql);
        else if (upper.contains(QLatin1String("UPDATE")) || upper.contains(QLatin1String("INSERT")))
            m_Db->ExecuteSQL(sql);
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    } catch (const std::exception& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    }
}

void DebugDlg::ShowSelect(const QString& sql) {
    CKalveroRecord rs(m_Db);
    // Only the opening is guarded here: an exception while reading fields or moving on goes up to
    // RunSQL, which reports it.
    try {
        // An empty result leaves the list empty, without even a header.
        if (!rs.Open(sql, true) || rs.IsEOF())
            return;
    } catch (const CDBException& e) {
        // A query that does not open shows nothing.
        OutPutErrorToDebugFile(QStringLiteral("dberror.txt"), QStringLiteral("./Debug"), __LINE__,
                               e.m_strStateNativeOrigin + "-<>-" + e.m_strError, 0);
        return;
    }
    QString header;
    for (short i = 0; i < rs.GetODBCFieldCount(); ++i)
        header += rs.GetFieldName(i) + '\t';
    m_List->addItem(header);
    OutPutToDebugFile(QStringLiteral("./Debug"), 82, header, DebugLevel::Sql, 0);
    // rows counts from 0, so the loop stops after 101 lines below the header even when more rows
    // follow.
    for (int rows = 0; !rs.IsEOF() && rows < MaxRows; ++rows, rs.MoveNext()) {
        QString line;
        for (short i = 0; i < rs.GetODBCFieldCount(); ++i) {
            QString value;
            rs.GetFieldValue(i, value);
            line += value + '\t';
        }
        m_List->addItem(line);
    }
}
