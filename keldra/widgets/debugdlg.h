#pragma once

#include "keldra/util/debuglog.h"

#include <QDialog>

class CKalveroDB;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The SQL console: shows a statement (the database layer's review at debug level
// bit 4) or lets the developer run SQL by hand. It also carries the static state of
// the log (DebugDlg::GetDebugLevel() ...), which it inherits.
class DebugDlg : public QDialog, public DebugLog {
    Q_OBJECT
public:
    static constexpr int IDD = 217;
    static constexpr int IDC_EDIT = 1084;
    static constexpr int IDC_LIST = 1101;
    static constexpr int IDC_RUNSQL = 1261;
    // Rows of a SELECT that the list shows at most.
    static constexpr int MaxRows = 101;

    // text is the caller's string: shown, edited, and written back on OK.
    DebugDlg(QWidget* parent, QString* text, CKalveroDB* db);

    // Makes the console the reviewer of statements at debug level bit 4.
    static void InstallAsSqlReviewer();

    QPlainTextEdit* Edit() const { return m_Edit; }
    QListWidget* List() const { return m_List; }

public slots:
    // The "Kör sql" button.
    void RunSQL();
    void accept() override;

protected:
    // Enter and Escape belong to the control with the focus, never close the console.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowSelect(const QString& sql);
    QString* m_Text;
    CKalveroDB* m_Db;
    QPlainTextEdit* m_Edit;
    QListWidget* m_List;
};
