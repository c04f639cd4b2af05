/*
 * Runs a one-line input dialog whose text passes between m_Value and the edit in DoDataExchange.
 * Each opening loads the edit from m_Value, and OK saves it back before the dialog closes. Cancel
 * goes straight to QDialog's reject, so m_Value keeps its earlier text and the next opening shows
 * that again.
 */
#include "keldra/widgets/inputdlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

CInputDlg::CInputDlg(unsigned int templateId, QWidget* parent, int editId, int promptId)
    : QDialog(parent), m_TemplateId(templateId), m_PromptLabel(new QLabel(this)),
      m_Edit(new QLineEdit(this)) {
    m_PromptLabel->setObjectName(QString::number(promptId));
    m_PromptLabel->setWordWrap(true);
    m_Edit->setObjectName(QString::number(editId));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_PromptLabel);
    layout->addWidget(m_Edit);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CInputDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CInputDlg::reject);
}

void CInputDlg::DoDataExchange(bool save) {
    if (save)
        m_Value = m_Edit->text();
    else
        m_Edit->setText(m_Value);
}

bool CInputDlg::OnInitDialog() {
    DoDataExchange(false);
    setWindowTitle(m_Title);
    m_PromptLabel->setText(m_Prompt);
    // After the text is set, since setText drops a selection; typing then replaces the whole
    // value.
    m_Edit->selectAll();
    m_Edit->setFocus();
    return false;
}

void CInputDlg::showEvent(QShowEvent* event) {
    // Each time it opens, not when the window system merely re-exposes it.
    if (!event->spontaneous())
        OnInitDialog();
    QDialog::showEvent(event);
}

void CInputDlg::accept() {
    // Saved first, so m_Value is current by the time accepted is signalled or exec returns.
    DoDataExchange(true);
    QDialog::accept();
}
