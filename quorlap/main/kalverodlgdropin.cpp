// The main window's drop-in session (F9): built at once and published as the settings say.
#include "keldra/util/prompter.h"
#include "quorlap/main/dropin.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/service/datetoshow.h"

void CKalveroDlg::MakeDropIn(int kind) {
    NewRaceServices services;
    services.publish = [this](Activity* activity) { Publish(activity); };
    services.linkUp = [this] { return m_Link.GetConnected(); };
    services.refreshPoll = [this] { RefreshPoll(); };
    ::MakeDropIn(kind, GetDB(), DateToShow::Instance().GetDate(), CurrentPrompter(), this, services);
}
