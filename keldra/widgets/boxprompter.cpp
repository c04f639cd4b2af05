/*
 * Asks the question in a modal Qt message box, turning the flags into buttons and an icon and the
 * clicked button back into an ID* answer. m_Open lists the boxes now showing, so that
 * EndUnattended can close them; m_Unattended then makes Ask answer through NobodysAnswer.
 */
#include "keldra/widgets/boxprompter.h"

#include <QMessageBox>
#include <algorithm>
#include <utility>

BoxPrompter::BoxPrompter(QString defaultTitle) : m_DefaultTitle(std::move(defaultTitle)) {}

int BoxPrompter::Ask(const QString& text, const QString& title, int flags) {
    using namespace MessageBox;
    if (m_Unattended)
        return NobodysAnswer(flags);
    QMessageBox box;
    box.setWindowTitle(title.isEmpty() ? m_DefaultTitle : title);
    box.setText(text);
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case 0x2:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
    }
    // The icon sits in the second hex digit: 0x34 gives 0x30, a warning, while its low digit 4
    // gives Yes and No.
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    // exec runs its own event loop, in which another Ask or EndUnattended can be called, so
    // several boxes may be open and each is removed by its address.
    m_Open.push_back(&box);
    const int clicked = box.exec();
    m_Open.erase(std::find(m_Open.begin(), m_Open.end(), &box));
    // Tested again because the flag may have been set while the box was open.
    if (m_Unattended)
        return NobodysAnswer(flags);
    switch (clicked) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return 3;
    case QMessageBox::Retry:
        return 4;
    case QMessageBox::Ignore:
        return 5;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    // Any other result counts as Cancel, even for a box without that button.
    default:
        return IDCANCEL;
    }
}

void BoxPrompter::EndUnattended() {
    // Set before the boxes close, so each waiting Ask finds it when exec returns.
    m_Unattended = true;
    for (QMessageBox* box : m_Open)
        box->done(QDialog::Rejected);
}
