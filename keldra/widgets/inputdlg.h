#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// One-line text input. The caller fills m_Prompt, m_Value and m_Title, shows the
// dialog modally and reads m_Value after OK. The control ids name the prompt and the
// edit (objectName), as the callers' templates did.
class CInputDlg : public QDialog {
    Q_OBJECT
public:
    CInputDlg(unsigned int templateId, QWidget* parent, int editId, int promptId);

    QString m_Prompt;
    QString m_Value;
    QString m_Title;

    unsigned int TemplateId() const { return m_TemplateId; }
    // save: edit -> m_Value; otherwise m_Value -> edit.
    void DoDataExchange(bool save);

public slots:
    void accept() override;

protected:
    // Title and prompt from the fields, the whole value selected and focused.
    virtual bool OnInitDialog();
    void showEvent(QShowEvent* event) override;

private:
    unsigned int m_TemplateId;
    QLabel* m_PromptLabel;
    QLineEdit* m_Edit;
};
