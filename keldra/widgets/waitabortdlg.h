#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// Modeless progress window with a cancel button for long operations. The caller
// polls TimeToCancel() between steps and pumps events with DoMessagePump() so the
// button stays responsive.
class WaitAbortDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 300;
    static constexpr int IDC_PROGRESS = 1037;
    static constexpr int IDC_STATUS = 1125;
    static constexpr int IDC_CANCEL = 1126;

    explicit WaitAbortDlg(QWidget* parent = nullptr);

    bool TimeToCancel() const { return m_ToCancel; }
    // Any status line, not only a date; a long one wraps and the window grows to show it whole.
    void SetCurrentDate(const QString& text);
    QString CurrentText() const;
    void SetRange(short low, short high);
    // high also bounds the automatic step of SetPos(0).
    void SetRange32(int low, int high);
    // Sets the bar; 0 advances the automatic step instead, which wraps to 0 past the limit.
    void SetPos(int pos);
    int GetPos() const;
    void DoMessagePump();

signals:
    void CurrentTextChanged(const QString& text);

public slots:
    // The cancel button: can be pressed once.
    void OnTimetocancel();

protected:
    // Escape and the window's close box cancel like the button instead of hiding a
    // window whose work goes on.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* m_Progress;
    QLabel* m_Status;
    QPushButton* m_Cancel;
    int m_WrapLimit = 0;
    int m_StepCount = 0;
    bool m_ToCancel = false;
};
