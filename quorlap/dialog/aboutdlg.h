#pragma once

#include <QDialog>

class CKalveroDB;
class QCheckBox;

// The About box with its debug-level boxes; the installation's texts while logged on.
class AboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 100;
    static constexpr int IDC_TRACE = 1159; // bit 2
    static constexpr int IDC_SQL = 1160;   // bit 4
    static constexpr int IDC_UNUSED = 1161;
    static constexpr int IDC_PROGRAM = 1162; // bit 16
    static constexpr int IDC_TEXT1 = 1105;   // setting 10000
    static constexpr int IDC_TEXT2 = 1102;   // setting 10001
    static constexpr int IDC_TEXT3 = 1103;   // setting 10006

    AboutDlg(QWidget* parent, CKalveroDB* db);

    // The debug level after a box was ticked or cleared.
    static int LevelAfterBox(int level, int box, bool ticked);

private:
    void OnBox(int box, bool ticked);
};
