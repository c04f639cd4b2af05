/*
 * Puts the questions of the X2 commands on screen. The asker builds a dialog for each question,
 * runs it modally and reads the values only after it was accepted; any other ending gives no
 * answer. The resend dialog checks its number fields in accept, so Answer can convert them without
 * checks of its own.
 */
#include "quorlink/x2dialogs.h"

#include "keldra/widgets/inputdlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// The upper limit comes before the lower one here, the reverse of QIntValidator: 1'000'000, 1
// allows 1 to 1,000,000.
QLineEdit* NumberEdit(QWidget* parent, const char* name, const QString& value, int top, int bottom) {
    auto* edit = new QLineEdit(value, parent);
    edit->setObjectName(name);
    // While typing, the validator still lets through unfinished input such as an empty field,
    // which is why accept checks again.
    edit->setValidator(new QIntValidator(bottom, top, edit));
    return edit;
}
} // namespace

X2ResendDlg::X2ResendDlg(bool withMinutesLater, QWidget* parent)
    : QDialog(parent), m_WithLater(withMinutesLater),
      m_Count(NumberEdit(this, "count", QStringLiteral("1000"), 1'000'000, 1)),
      m_Back(NumberEdit(this, "minutesBack", QStringLiteral("30"), 100'000, 0)) {
    setWindowTitle(withMinutesLater ? QStringLiteral("X2 Server Resend passing")
                                    : QStringLiteral("X2 Server Resend passing and continue"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Max number of passings"), m_Count);
    form->addRow(QStringLiteral("Minutes back"), m_Back);
    if (withMinutesLater) {
        m_Later = NumberEdit(this, "minutesLater", QStringLiteral("30"), 100'000, 0);
        form->addRow(QStringLiteral("Minutes later"), m_Later);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK leads to the checking accept below, not straight to the one of QDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &X2ResendDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &X2ResendDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

X2ResendAnswer X2ResendDlg::Answer() const {
    X2ResendAnswer answer;
    answer.maxPassings = m_Count->text().toInt();
    answer.minutesBack = m_Back->text().toInt();
    // The dialog without this field answers 0.
    answer.minutesLater = m_Later ? m_Later->text().toInt() : 0;
    return answer;
}

void X2ResendDlg::accept() {
    // Goes through the fields from top to bottom and stops at the first wrong one. A count of 0 is
    // below its limit of 1, so the dialog beeps, selects that field and stays open.
    for (QLineEdit* edit : {m_Count, m_Back, m_Later}) {
        if (edit && !edit->hasAcceptableInput()) {
            QApplication::beep();
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    QDialog::accept();
}

std::optional<QString> X2DialogAsker::AskText(const QString& title, const QString& value) {
    CInputDlg dlg(154, m_Parent, 1000, 1001);
    dlg.m_Title = title;
    dlg.m_Value = value;
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    // Copied out before the dialog, a local object, is destroyed.
    return dlg.m_Value;
}

std::optional<X2ResendAnswer> X2DialogAsker::AskResend(bool withMinutesLater) {
    X2ResendDlg dlg(withMinutesLater, m_Parent);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Answer();
}
