#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;

// Asks for up to three texts: user name and password at log-on, or the fields of another
// account question (mode 3: user name, new password and its repetition).
class LoginDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 297;
    static constexpr int IDC_FIRST = 1116;
    static constexpr int IDC_FIRST_LABEL = 1117;
    static constexpr int IDC_SECOND = 1118;
    static constexpr int IDC_SECOND_LABEL = 1119;
    static constexpr int IDC_THIRD = 1120;
    static constexpr int IDC_THIRD_LABEL = 1121;
    enum Mode { LogOn = 0, ThreeFields = 1, OneField = 2, ChangePassword = 3 };

    LoginDlg(QWidget* parent, int mode);

    void accept() override;

    int GetMode() const { return m_Mode; }
    QString m_First;
    QString m_Second;
    QString m_Third;
    // Kept empty; callers of the original read them.
    QString m_Fourth;
    QString m_Fifth;

private:
    int m_Mode;
    QLineEdit* m_Edits[3];
    QLabel* m_Labels[3];
};

// How the programs ask the log-on question: the dialog, or in tests a scripted answer.
class LoginAsker {
public:
    virtual ~LoginAsker() = default;
    // True on OK; the three texts come back in the order of the dialog's edits.
    virtual bool Ask(QWidget* parent, int mode, QString& first, QString& second, QString& third) = 0;
};

// Runs the dialog modally.
class DialogLoginAsker : public LoginAsker {
public:
    bool Ask(QWidget* parent, int mode, QString& first, QString& second, QString& third) override;
};

// An empty pointer restores the dialog.
void InstallLoginAsker(std::shared_ptr<LoginAsker> asker);
LoginAsker& CurrentLoginAsker();
