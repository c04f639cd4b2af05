#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/views/clockwindows.h"
#include "quorlap/views/totalresultdlg.h"

namespace {
constexpr int kShowTime = 3046;
constexpr int kShowTimeLapLeft = 3047;
} // namespace

void CKalveroDlg::RegisterDisplayCommands() {
    SetCommandHandler(KalveroCmd::ResultWindow, [this] { Opener().OpenSingle<TotalResultDlg>(); });
    SetCommandHandler(kShowTimeLapLeft, [this] { Opener().OpenSingle<TimeLapLeftDlg>(); });
    SetCommandHandler(kShowTime, [this] { Opener().OpenSingle<TimeDlg>(); });
}
