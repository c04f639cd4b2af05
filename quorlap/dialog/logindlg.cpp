/*
 * Asks for up to three texts in one dialog whose mode decides the captions and which fields show.
 * Callers go through CurrentLoginAsker, which is the dialog unless another asker was installed.
 * Ask runs the dialog modally, and accept copies the fields to members that Ask hands on.
 */
#include "quorlap/dialog/logindlg.h"

#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDlg::LoginDlg(QWidget* parent, int mode) : QDialog(parent), m_Mode(mode) {
    KELDRA_TRACE("LoginDlg::OnInitDialog");
    const bool change = mode == ChangePassword;
    setWindowTitle(CMiString::GetLangString(change ? 246 : 241));
    const int editIds[3] = {IDC_FIRST, IDC_SECOND, IDC_THIRD};
    const int labelIds[3] = {IDC_FIRST_LABEL, IDC_SECOND_LABEL, IDC_THIRD_LABEL};
    const int texts[3] = {229, change ? 245 : 240, change ? 244 : 239};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        m_Labels[i] = new QLabel(CMiString::GetLangString(texts[i]), this);
        m_Labels[i]->setObjectName(QString::number(labelIds[i]));
        m_Edits[i] = new QLineEdit(this);
        m_Edits[i]->setObjectName(QString::number(editIds[i]));
        m_Labels[i]->setBuddy(m_Edits[i]);
        grid->addWidget(m_Labels[i], i, 0);
        grid->addWidget(m_Edits[i], i, 1);
    }
    // Passwords are never shown as typed.
    m_Edits[1]->setEchoMode(QLineEdit::Password);
    m_Edits[2]->setEchoMode(QLineEdit::Password);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    buttons->button(QDialogButtonBox::Cancel)->setText(CMiString::GetLangString(228));
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LoginDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // All three rows exist in every mode and unused ones are only hidden, so the loops and accept
    // can index them freely. Changing a password keeps all three.
    if (mode == LogOn) {
        m_Labels[2]->hide();
        m_Edits[2]->hide();
    } else if (mode == OneField) {
        for (int i = 1; i < 3; ++i) {
            m_Labels[i]->hide();
            m_Edits[i]->hide();
        }
    }
    if (mode == LogOn || mode == OneField)
        resize(500, 120);
    m_Edits[0]->setFocus();
}

void LoginDlg::accept() {
    m_First = m_Edits[0]->text();
    // isHidden tells whether the field itself was hidden, whereas isVisible would also be false
    // while the dialog is not on screen. A hidden field gives an empty text.
    m_Second = m_Edits[1]->isHidden() ? QString() : m_Edits[1]->text();
    m_Third = m_Edits[2]->isHidden() ? QString() : m_Edits[2]->text();
    QDialog::accept();
}

bool DialogLoginAsker::Ask(QWidget* parent, int mode, QString& first, QString& second, QString& third) {
    LoginDlg dialog(parent, mode);
    // On Cancel the caller's three strings are left as they were.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    first = dialog.m_First;
    second = dialog.m_Second;
    third = dialog.m_Third;
    return true;
}

namespace {
std::shared_ptr<LoginAsker>& Installed() {
    static std::shared_ptr<LoginAsker> asker = std::make_shared<DialogLoginAsker>();
    return asker;
}
} // namespace

// Null puts the standard dialog back, so there is always an asker to dereference.
void InstallLoginAsker(std::shared_ptr<LoginAsker> asker) {
    Installed() = asker ? std::move(asker) : std::make_shared<DialogLoginAsker>();
}

// Don't keep the reference across InstallLoginAsker: the replaced asker is destroyed if nobody
// else shares it.
LoginAsker& CurrentLoginAsker() {
    return *Installed();
}
