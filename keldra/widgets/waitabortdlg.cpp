#include "keldra/widgets/waitabortdlg.h"

#include "keldra/util/cmistring.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kCancelText = 228;
} // namespace

WaitAbortDlg::WaitAbortDlg(QWidget* parent)
    : QDialog(parent), m_Progress(new QProgressBar(this)), m_Status(new QLabel(this)),
      m_Cancel(new QPushButton(CMiString::GetLangString(kCancelText), this)) {
    m_Progress->setObjectName(QString::number(IDC_PROGRESS));
    m_Progress->setRange(0, 100);
    m_Progress->setValue(0);
    m_Progress->setTextVisible(false);
    m_Status->setObjectName(QString::number(IDC_STATUS));
    m_Status->setAlignment(Qt::AlignCenter);
    m_Status->setWordWrap(true);
    m_Status->setMargin(4);
    m_Cancel->setObjectName(QString::number(IDC_CANCEL));
    m_Cancel->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(m_Progress);
    layout->addWidget(m_Status);
    layout->addWidget(m_Cancel, 0, Qt::AlignHCenter);
    setMinimumWidth(240);
    setModal(false);
    connect(m_Cancel, &QPushButton::clicked, this, &WaitAbortDlg::OnTimetocancel);
}

void WaitAbortDlg::OnTimetocancel() {
    m_ToCancel = true;
    m_Cancel->setEnabled(false);
}

void WaitAbortDlg::SetCurrentDate(const QString& text) {
    if (text == m_Status->text())
        return;
    m_Status->setText(text);
    // A top-level layout does not grow for a wrapped label's extra lines by itself.
    if (layout())
        layout()->activate();
    adjustSize();
    emit CurrentTextChanged(text);
}

QString WaitAbortDlg::CurrentText() const {
    return m_Status->text();
}

void WaitAbortDlg::SetRange(short low, short high) {
    m_Progress->setRange(low, high);
}

void WaitAbortDlg::SetRange32(int low, int high) {
    m_Progress->setRange(low, high);
    m_WrapLimit = high;
}

void WaitAbortDlg::SetPos(int pos) {
    if (pos == 0) {
        if (++m_StepCount > m_WrapLimit)
            m_StepCount = 0;
        pos = m_StepCount;
    }
    // A bar takes the nearest end for a position outside its range.
    m_Progress->setValue(qBound(m_Progress->minimum(), pos, m_Progress->maximum()));
}

int WaitAbortDlg::GetPos() const {
    return m_Progress->value();
}

void WaitAbortDlg::DoMessagePump() {
    // Only what is waiting: a load pumps once per row read, so any sleep here adds up.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitAbortDlg::reject() {
    if (m_Cancel->isEnabled())
        OnTimetocancel();
}

void WaitAbortDlg::closeEvent(QCloseEvent* event) {
    // Only the user's close box cancels; the owner may still close the window itself.
    if (!event->spontaneous()) {
        event->accept();
        return;
    }
    event->ignore();
    reject();
}
