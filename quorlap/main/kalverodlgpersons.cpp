/*
 * Binds two command ids to handlers that open the person and moving-participant windows through
 * the window opener.
 */
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/windowopener.h"
#include "quorlap/views/movingparticipantdlg.h"
#include "quorlap/views/persondlg.h"

void CKalveroDlg::RegisterPersonCommands() {
    SetCommandHandler(3049, [this] { Opener().OpenByName<PersonDlg>(); });
    SetCommandHandler(33029, [this] { Opener().OpenByName<MovingParticipantDlg>(); });
}
