/*
 * Shows a heat's result on a big screen, with a rotating header above the list. The base dialog
 * chooses the result view and refreshes it, then calls OnActivityShown, which composes the next
 * header text and hands it to the header cell. The two concrete windows differ in name, title and
 * the heat they ask the main window for.
 */
#include "quorlap/views/bigscreenresultdlgs.h"

#include "keldra/util/cmistring.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/bigscreencolours.h"
#include "quorlap/views/gridprintsession.h"
#include "quorlap/views/kalverogrid.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/pictures.h"

BigScreenResultDlg::BigScreenResultDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const char* name,
                                       int titleId)
    : CreateGridDlg(mainWindow, db, nullptr, false), m_TitleId(titleId) {
    sClassName = QString::fromLatin1(name);
    // GetTitle relies on m_TitleId, which the initialiser list has already set. The header keeps
    // this title for its lifetime, while the fifth line is asked for anew whenever it is due.
    m_pHeaderText =
        std::make_unique<BigScreenHeaderText>(GetTitle(), [this] { return TrackTextsOf(m_pDB).fifthLine; });
    m_pHeaderCell = std::make_unique<BigScreenHeaderCell>(GetHeaderGridCtrl());
}

BigScreenResultDlg::~BigScreenResultDlg() = default;

QString BigScreenResultDlg::GetTitle() const {
    return CMiString::GetLangString(m_TitleId);
}

bool BigScreenResultDlg::OnInitDialog() {
    CreateGridDlg::OnInitDialog();
    for (CKalveroGridCtrl* grid : {GetGridCtrl(), GetHeaderGridCtrl()})
        if (grid)
            ApplyBigScreenColours(*grid, GetProfile());
    setWindowTitle(GetTitle());
    SetWindowPicture(this, kIcon);
    return true;
}

void BigScreenResultDlg::ShowActivity(Activity* activity) {
    CreateGridDlg::ShowActivity(activity);
    if (!activity && m_pGrid)
        m_pGrid->Clear();
}

void BigScreenResultDlg::OnActivityShown(Activity& activity) {
    // Each heat shown advances the rotation by one call, so the header turns at the pace of the
    // ShowActivity calls.
    m_pHeaderCell->Show(m_pHeaderText->Next(activity));
}

PreviousRaceDlg::PreviousRaceDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : BigScreenResultDlg(mainWindow, db, "PreviousRaceDlg1", 400) {}

Activity* PreviousRaceDlg::GetActivityToBeUsed() {
    return m_pMainWindow ? m_pMainWindow->GetPreviousActivity() : nullptr;
}

CurrentRaceDlg::CurrentRaceDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : BigScreenResultDlg(mainWindow, db, "CurrentRaceDlg1", 399) {}

Activity* CurrentRaceDlg::GetActivityToBeUsed() {
    return m_pMainWindow ? m_pMainWindow->GetRunningOrLastFinshedActivity() : nullptr;
}
