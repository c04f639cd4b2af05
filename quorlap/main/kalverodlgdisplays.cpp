/*
 * Ties the result and clock window commands to the window opener; each handler runs only when its
 * command arrives.
 */
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/views/bigscreenresultdlgs.h"
#include "quorlap/views/clockwindows.h"
#include "quorlap/views/totalresultdlg.h"

namespace {
constexpr int kShowPreviousResult = 32984;
constexpr int kShowCurrentResult = 32980;
constexpr int kShowTime = 3046;
constexpr int kShowTimeLapLeft = 3047;
} // namespace

// Opener() builds a new WindowOpener over m_Windows at every command, so the handlers need to hold
// nothing but the window pointer.
void CKalveroDlg::RegisterDisplayCommands() {
    SetCommandHandler(KalveroCmd::ResultWindow, [this] { Opener().OpenSingle<TotalResultDlg>(); });
    SetCommandHandler(kShowPreviousResult, [this] { Opener().OpenSingle<PreviousRaceDlg>(); });
    SetCommandHandler(kShowCurrentResult, [this] { Opener().OpenSingle<CurrentRaceDlg>(); });
    SetCommandHandler(kShowTimeLapLeft, [this] { Opener().OpenSingle<TimeLapLeftDlg>(); });
    SetCommandHandler(kShowTime, [this] { Opener().OpenSingle<TimeDlg>(); });
}
