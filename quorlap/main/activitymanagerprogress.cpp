#include "quorlap/main/activitymanagerprogress.h"

#include "keldra/util/cmistring.h"
#include "keldra/widgets/waitabortdlg.h"

namespace {
constexpr int kLoadingText = 662;
}

WaitAbortLoadProgress::WaitAbortLoadProgress() : m_Dialog(std::make_unique<WaitAbortDlg>()) {
    m_Dialog->SetRange32(0, 450);
    m_Dialog->SetCurrentDate(CMiString::GetLangString(kLoadingText));
    // A refresh poll loads too: the window must not take the keyboard from the user's editor.
    m_Dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    m_Dialog->show();
}

WaitAbortLoadProgress::~WaitAbortLoadProgress() = default;

void WaitAbortLoadProgress::Pump() {
    m_Dialog->SetPos(0);
    m_Dialog->DoMessagePump();
}

bool WaitAbortLoadProgress::TimeToCancel() const {
    return m_Dialog->TimeToCancel();
}
