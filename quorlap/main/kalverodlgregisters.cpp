/*
 * Binds command ids to the windows for cars, licences, countries, rules, clubs, transponders and
 * passings. The register windows go through OpenByName, the two passing windows through
 * OpenSingle; the opener is asked for when a command runs, not at registration.
 */
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/windowopener.h"
#include "quorlap/views/passingdlg.h"
#include "quorlap/views/registerwindows.h"
#include "quorlap/views/transponderdlg.h"

void CKalveroDlg::RegisterRegisterCommands() {
    SetCommandHandler(KalveroCmd::Cars, [this] { Opener().OpenByName<CarDlg>(); });
    SetCommandHandler(33027, [this] { Opener().OpenByName<RacingLicensDlg>(); });
    SetCommandHandler(33033, [this] { Opener().OpenByName<CountryDlg>(); });
    SetCommandHandler(33041, [this] { Opener().OpenByName<RuleDlg>(); });
    SetCommandHandler(33032, [this] { Opener().OpenByName<ClubDlg>(); });
    SetCommandHandler(33024, [this] { Opener().OpenByName<TransponderDlg>(); });
    SetCommandHandler(KalveroCmd::Passings, [this] { Opener().OpenSingle<PassingDlg>(); });
    SetCommandHandler(33035, [this] { Opener().OpenSingle<CurrentPassingDlg>(); });
}
