#pragma once

#include "quorlink/x2commands.h"

#include <QDialog>

class QLineEdit;
class QWidget;

// Dialogs 301 "X2 Server Resend passing" (with minutes later) and 302 "X2 Server Resend
// passing and continue" (without).
class X2ResendDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned int IDD_RESEND = 301;
    static constexpr unsigned int IDD_RESEND_CONTINUE = 302;

    X2ResendDlg(bool withMinutesLater, QWidget* parent = nullptr);

    unsigned int TemplateId() const { return m_WithLater ? IDD_RESEND : IDD_RESEND_CONTINUE; }
    // The fields as numbers; minutes later is 0 in dialog 302.
    X2ResendAnswer Answer() const;

    QLineEdit* CountEdit() const { return m_Count; }
    QLineEdit* BackEdit() const { return m_Back; }
    QLineEdit* LaterEdit() const { return m_Later; }

public slots:
    // Keeps the dialog open while a field is not a number in its range.
    void accept() override;

private:
    bool m_WithLater;
    QLineEdit* m_Count;
    QLineEdit* m_Back;
    QLineEdit* m_Later = nullptr;
};

// The asker the program installs: the one-line input dialog and the resend dialogs.
class X2DialogAsker : public X2Asker {
public:
    explicit X2DialogAsker(QWidget* parent) : m_Parent(parent) {}
    std::optional<QString> AskText(const QString& title, const QString& value) override;
    std::optional<X2ResendAnswer> AskResend(bool withMinutesLater) override;

private:
    QWidget* m_Parent;
};
