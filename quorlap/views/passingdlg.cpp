/*
 * Fills two windows with laps from memory, one following the main window's selection, the other
 * the running activities or the last finished one. ReFreshGrid works out ids and an editable flag
 * and hands them to Show; the grid's lap source then calls ShownLaps, which turns the stored ids
 * into lap pointers. Show therefore has to come before TableEditDlg::ReFreshGrid, or the grid
 * would list the laps of the earlier choice. Edit mode lives in the grid and survives a refresh as
 * long as the same ids stay shown and editable. Without a database no grid is created, so the
 * handlers test for it.
 */
#include "quorlap/views/passingdlg.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/model/activity.h"
#include "keldra/model/lap.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/laptablegrid.h"
#include "quorlap/views/pictures.h"
#include "quorlap/views/programprofile.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QPushButton>

namespace {
constexpr int kCancelEditCaption = 228;
constexpr int kMarkAllCaption = 346;
constexpr int kStatusCaption = 267;

// A null activity counts as not locked, so callers must rule out null themselves before they allow
// editing.
bool IsLocked(const Activity* activity) {
    return activity && activity->GetStatus().compare(QStringLiteral("Locked"), Qt::CaseInsensitive) == 0;
}

// Searches by ids on every call, so no participant pointer has to be kept between refreshes. The
// result belongs to the activity and must not be deleted or stored by the caller.
const ParticiPant* FindParticipant(CGeneralKalveroDialog* main, int activityId, int participantId) {
    const Activity* activity = main ? main->pFindActivity(activityId, false) : nullptr;
    if (!activity)
        return nullptr;
    for (const auto& p : activity->GetParticipants())
        if (p && p->AutoId == participantId)
            return p.get();
    return nullptr;
}
} // namespace

// A participant id takes precedence: when it is set, the activities list is ignored, even if the
// participant is no longer found and the result is empty. Ids that match no activity are skipped.
// The pointers are borrowed from the model, so use them before it changes.
std::vector<const Lap*> ShownLaps(CGeneralKalveroDialog* mainWindow, const PassingShown& shown) {
    std::vector<const Lap*> laps;
    if (!mainWindow)
        return laps;
    if (shown.participantId) {
        if (const ParticiPant* p =
                FindParticipant(mainWindow, shown.participantActivity, shown.participantId))
            for (auto it = p->GetLaps_begin(); it != p->GetLaps_end(); ++it)
                laps.push_back(*it);
        return laps;
    }
    for (int id : shown.activities)
        if (const Activity* activity = mainWindow->pFindActivity(id, false))
            for (const auto& [lapId, lap] : activity->GetPassingMap())
                laps.push_back(lap.get());
    return laps;
}

PassingBaseDlg::PassingBaseDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const char* windowName,
                               int title, unsigned templateId)
    : TableEditDlg(mainWindow, db), m_TemplateId(templateId) {
    sClassName = QString::fromLatin1(windowName);
    m_Title = CMiString::GetLangString(title);
    // Without a database the grid pointers stay null, which is why the methods below check them.
    if (!db)
        return;
    m_pGridCtrl = new CKalveroGridCtrl(this);
    if (ProgramProfile()) {
        m_pGridCtrl->SetTextBkColor(RGB(255, 255, 255));
        m_pGridCtrl->SetTextColor(RGB(0, 0, 0));
        m_pGridCtrl->SetGridLineColor(0x505050);
        m_pGridCtrl->SetFixedTextColor(RGB(0, 0, 0));
        m_pGridCtrl->SetFixedBkColor(RGB(255, 255, 255));
    }
    m_pLapGrid = new LapTableGrid(mainWindow, db, m_pGridCtrl);
    SetTableGrid(m_pLapGrid);
    m_pLapGrid->AddLapColumns(GetWindowName());
    // The lambda reads m_Shown when it is called, not now, so a later Show changes the source
    // without setting it again.
    m_pLapGrid->SetLapSource([this] { return ShownLaps(m_pMainWindow, m_Shown); });
}

// Ends edit mode when the window is read-only or the ids differ from those shown before. For
// example, a refresh that finds participant 12 again keeps the edit going, while a change to
// participant 13 ends it. The comparison needs the old m_Shown, so the assignment must stay below
// it.
void PassingBaseDlg::Show(const PassingShown& shown, bool editable, const QString& title) {
    m_ReadOnly = !editable;
    if (m_pLapGrid) {
        m_pLapGrid->SetReadOnly(m_ReadOnly);
        if (m_ReadOnly || !(shown == m_Shown))
            m_pLapGrid->SetEditMode(false);
    }
    m_Shown = shown;
    m_Title = title;
    setWindowTitle(title);
}

// Edit mode is switched on before the refresh. ReFreshGrid passes through Show, which switches it
// off again if the selection has meanwhile moved to something else or become locked.
void PassingBaseDlg::OnChange() {
    if (!m_pLapGrid || m_ReadOnly)
        return;
    m_pLapGrid->SetEditMode(true);
    ReFreshGrid();
    EnableButtons();
}

void PassingBaseDlg::OnNew() {
    if (m_pLapGrid)
        m_pLapGrid->SetEditMode(false);
    ReFreshGrid();
    EnableButtons();
}

// The grid shows laps from the main window's model, not rows of a query, so GetAllActivity is
// called after the save and before the refresh that reads that model.
void PassingBaseDlg::OnSave() {
    if (m_pLapGrid)
        m_pLapGrid->SetEditMode(false);
    TableEditDlg::OnSave();
    if (m_pMainWindow)
        m_pMainWindow->GetAllActivity(0, nullptr);
    ReFreshGrid();
}

// With the ids cleared, ShownLaps returns nothing. The next non-empty choice also differs from the
// cleared one, so Show then ends any edit mode.
void PassingBaseDlg::OnModelDropped() {
    m_Shown = PassingShown();
    TableEditDlg::OnModelDropped();
}

PassingDlg::PassingDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : PassingBaseDlg(mainWindow, db, "PassingDlg", 138, 467) {}

bool PassingDlg::OnInitDialog() {
    PassingBaseDlg::OnInitDialog();
    SetWindowPicture(this, kIcon);
    // The base window's New button serves as cancel here; its handler OnNew leaves edit mode and
    // refreshes.
    if (QPushButton* cancel = GetButton(kNewId))
        cancel->setText(CMiString::GetLangString(kCancelEditCaption));
    if (QPushButton* del = GetButton(kDeleteId))
        del->hide();
    QPushButton* save = GetButton(kSaveId);
    // The extra controls are built only if the save button sits in a horizontal row. Otherwise
    // m_SetStatus stays null, and EnableButtons falls back to the base version.
    if (auto* row = save ? qobject_cast<QHBoxLayout*>(save->parentWidget()->layout()) : nullptr) {
        QWidget* bar = save->parentWidget();
        m_MarkAll = new QPushButton(CMiString::GetLangString(kMarkAllCaption), bar);
        m_MarkAll->setObjectName(QString::number(kMarkAllId));
        m_StatusList = new QComboBox(bar);
        m_StatusList->setObjectName(QString::number(kStatusListId));
        m_StatusList->addItems(LapStatusNames());
        m_StatusList->setCurrentIndex(0);
        m_SetStatus = new QPushButton(CMiString::GetLangString(kStatusCaption), bar);
        m_SetStatus->setObjectName(QString::number(kSetStatusId));
        // Inserting at count - 1 keeps the row's last item last. With 5 items the controls go in
        // at 4, 5 and 6, so they keep the order of this list.
        for (QWidget* w : {static_cast<QWidget*>(m_MarkAll), static_cast<QWidget*>(m_StatusList),
                           static_cast<QWidget*>(m_SetStatus)})
            row->insertWidget(row->count() - 1, w);
        connect(m_MarkAll, &QPushButton::clicked, this,
                [this] { CGridCtrl::Guarded("PassingDlg::OnMarkAll", [&] { OnMarkAll(); }); });
        connect(m_SetStatus, &QPushButton::clicked, this,
                [this] { CGridCtrl::Guarded("PassingDlg::OnSetStatus", [&] { OnSetStatus(); }); });
    }
    EnableButtons();
    return true;
}

QPushButton* PassingDlg::GetExtraButton(int id) const {
    switch (id) {
    case kMarkAllId:
        return m_MarkAll;
    case kSetStatusId:
        return m_SetStatus;
    default:
        return GetButton(id);
    }
}

// A selected participant wins over a selected activity. The cast gives null for any other kind of
// selected item, which leads to the activity branch. A participant without an activity is shown
// read-only. If nothing is selected, Show still runs with empty ids, but the base refresh is
// skipped.
void PassingDlg::ReFreshGrid() {
    PassingShown shown;
    bool editable = false;
    QString title = CMiString::GetLangString(138);
    auto* participant =
        m_pMainWindow ? dynamic_cast<ParticiPant*>(m_pMainWindow->GetSelectedParticipantItem()) : nullptr;
    if (participant) {
        title += " " + QString::number(participant->GetCar().number) + " " +
                 QString::fromStdString(participant->GetFullName());
        const Activity* activity = participant->GetActivity();
        shown.participantId = participant->AutoId;
        shown.participantActivity = activity ? activity->AutoId : 0;
        editable = activity && !IsLocked(activity);
    } else if (Activity* activity = m_pMainWindow
                                        ? m_pMainWindow->pGetSelectedActivity(
                                              m_Shown.activities.empty() ? 0 : m_Shown.activities.front())
                                        : nullptr) {
        editable = !IsLocked(activity);
        title += " " + QString::fromStdString(activity->name);
        shown.activities.push_back(activity->AutoId);
    }
    Show(shown, editable, title);
    if (m_pLapGrid && m_pGridCtrl && !shown.Empty())
        TableEditDlg::ReFreshGrid();
    EnableButtons();
}

// Before OnInitDialog has built the extra controls, only the base logic applies. Later there are
// two states: in edit mode, saving and setting a status need at least one marked row, while cancel
// and mark all are always open. Outside it only change can be enabled, and that takes an editable
// choice with at least one data row.
void PassingDlg::EnableButtons() {
    if (!m_SetStatus) {
        TableEditDlg::EnableButtons();
        return;
    }
    QPushButton* save = GetButton(kSaveId);
    QPushButton* cancel = GetButton(kNewId);
    QPushButton* change = GetButton(kChangeId);
    if (m_pLapGrid && m_pLapGrid->InEditMode() && !m_ReadOnly) {
        const bool marked = m_pLapGrid->IsAnyRowMarked();
        save->setEnabled(marked);
        m_SetStatus->setEnabled(marked);
        m_StatusList->setEnabled(marked);
        change->setEnabled(false);
        cancel->setEnabled(true);
        m_MarkAll->setEnabled(true);
    } else {
        change->setEnabled(m_pLapGrid && m_pLapGrid->DataRows() > 0 && !m_ReadOnly);
        for (QWidget* w :
             {static_cast<QWidget*>(save), static_cast<QWidget*>(cancel), static_cast<QWidget*>(m_MarkAll),
              static_cast<QWidget*>(m_SetStatus), static_cast<QWidget*>(m_StatusList)})
            w->setEnabled(false);
    }
}

// Row 0 is skipped as the heading. The text goes only into the grid cells, so cancelling the edit
// can still discard it. The list then returns to its first entry.
void PassingDlg::OnSetStatus() {
    if (!m_pLapGrid || !m_pGridCtrl || !m_StatusList)
        return;
    const int col = m_pLapGrid->GetColumnIndex("STATUS");
    if (col < 0)
        return;
    const QString status = m_StatusList->currentText();
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row)
        if (m_pLapGrid->IsRowMarked(row))
            m_pGridCtrl->SetItemText(row, col, status);
    m_StatusList->setCurrentIndex(0);
    m_pLapGrid->Refresh();
}

void PassingDlg::OnMarkAll() {
    if (m_pLapGrid)
        m_pLapGrid->MarkAllRows();
    EnableButtons();
}

CurrentPassingDlg::CurrentPassingDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : PassingBaseDlg(mainWindow, db, "CurrentPassingDlg", 629, 156) {}

bool CurrentPassingDlg::OnInitDialog() {
    PassingBaseDlg::OnInitDialog();
    SetWindowPicture(this, kIcon);
    // Only the grid: it fills the whole window.
    if (QPushButton* save = GetButton(kSaveId))
        save->parentWidget()->hide();
    return true;
}

// The running list is copied, and the last finished activity is used only when that list is null
// or empty. One locked activity makes the whole window read-only: with one open and one locked
// activity, editable goes from true to true and then to false.
void CurrentPassingDlg::ReFreshGrid() {
    PassingShown shown;
    QString title = CMiString::GetLangString(629);
    std::vector<Activity*> activities;
    if (m_pMainWindow) {
        if (std::vector<Activity*>* running = m_pMainWindow->pGetRunningActivitys();
            running && !running->empty())
            activities = *running;
        else if (Activity* last = m_pMainWindow->GetLastFinishedActivity(false))
            activities.push_back(last);
    }
    bool editable = !activities.empty();
    for (const Activity* a : activities) {
        if (!a)
            continue;
        title += " " + QString::fromStdString(a->name);
        shown.activities.push_back(a->AutoId);
        editable = editable && !IsLocked(a);
    }
    Show(shown, editable, title);
    if (m_pLapGrid && m_pGridCtrl && !shown.Empty())
        TableEditDlg::ReFreshGrid();
}
