/*
 * Puts a list of the race's heats beside the transponder table and joins the two with an assign
 * and a clear button. Selecting a heat posts a load request for its id to the main window.
 * AssignTransponders later looks the heats up by the same ids, passes them with the grid's free
 * codes to TransponderAssignment, shows the outcome and reloads the table.
 */
#include "quorlap/views/transponderdlg.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/service/postedmessage.h"
#include "quorlap/views/transponderassign.h"

#include <QBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

namespace {
namespace F = TableColumnFlag;
constexpr int kLoadActivity = WM_USER + 2;
} // namespace

TransponderDlg::TransponderDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : RegisterDlg(mainWindow, db, "TransponderDlg", 139, true) {
    m_pTransponders = MakeView<TransponderGrid>({{"ID", 201, F::Hidden | F::Number, true},
                                                 {"MARKED", 646, F::CheckBox},
                                                 {"NUMBER", 201, F::Number},
                                                 {"TRANSPONDER", 139, F::Number},
                                                 {"GROUPING", 441, F::Text},
                                                 {"USED", 632, F::CheckBox}});
    if (m_pTransponders)
        m_pTransponders->SetEnableScrollBar(true);
}

bool TransponderDlg::OnInitDialog() {
    QPushButton* save = nullptr;
    m_List = new QListWidget(this);
    m_List->setObjectName(QString::number(kListId));
    m_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Keeps the heats in the order of the schema's children. The items are texts, so sorting would
    // put 10 before 9.
    m_List->setSortingEnabled(false);
    m_List->setFixedWidth(kListWidth);
    RegisterDlg::OnInitDialog();
    // Looked up after the base class has run, because the two extra buttons go into the row that
    // holds the save button. Without that row they are not made and their pointers stay null.
    save = GetButton(kSaveId);
    if (auto* row = save ? qobject_cast<QHBoxLayout*>(save->parentWidget()->layout()) : nullptr) {
        m_Assign = new QPushButton(CMiString::GetLangString(647), save->parentWidget());
        m_Assign->setObjectName(QString::number(kAssignId));
        m_Clear = new QPushButton(CMiString::GetLangString(345), save->parentWidget());
        m_Clear->setObjectName(QString::number(kClearId));
        // Both go in front of the row's last item. In a row of 4, assign lands at index 3 and
        // clear at index 4, with the former last item after them.
        row->insertWidget(row->count() - 1, m_Assign);
        row->insertWidget(row->count() - 1, m_Clear);
        connect(m_Assign, &QPushButton::clicked, this,
                [this] { CGridCtrl::Guarded("TransponderDlg::Assign", [&] { AssignTransponders(); }); });
        connect(m_Clear, &QPushButton::clicked, this,
                [this] { CGridCtrl::Guarded("TransponderDlg::ClearMarks", [&] { ClearMarks(); }); });
    }
    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
        auto* area = new QHBoxLayout;
        area->setContentsMargins(0, 0, 0, 0);
        area->setSpacing(2);
        area->addWidget(m_List);
        if (m_pGridCtrl) {
            // The grid leaves the vertical layout before it joins the new row, as a widget belongs
            // to one layout at a time. Its stretch of 1 gives it the width the fixed list leaves
            // over.
            box->removeWidget(m_pGridCtrl);
            area->addWidget(m_pGridCtrl, 1);
        }
        box->addLayout(area, 1);
    }
    if (Activity* schema = m_pMainWindow ? m_pMainWindow->GetSchemaActivity() : nullptr)
        for (const Activity* child : schema->GetChildren()) {
            // Passing m_List as parent adds the item and hands over its ownership. The id is
            // stored as a number too, which is what SelectedIds reads.
            auto* item = new QListWidgetItem(QString::number(child->AutoId), m_List);
            item->setData(Qt::UserRole, child->AutoId);
        }
    // Connected only after the list is filled, so building it asks for no loading.
    connect(m_List, &QListWidget::itemSelectionChanged, this,
            [this] { CGridCtrl::Guarded("TransponderDlg::OnListSelection", [&] { OnListSelection(); }); });
    EnableButtons();
    return true;
}

std::vector<int> TransponderDlg::SelectedIds() const {
    std::vector<int> ids;
    if (!m_List)
        return ids;
    // Goes by list order and not by the order of clicking, so the codes are handed out in the
    // order of the heats on screen.
    for (int i = 0; i < m_List->count(); ++i)
        if (m_List->item(i)->isSelected())
            ids.push_back(m_List->item(i)->data(Qt::UserRole).toInt());
    return ids;
}

void TransponderDlg::OnListSelection() {
    for (int id : SelectedIds())
        if (std::find(m_Asked.begin(), m_Asked.end(), id) == m_Asked.end()) {
            m_Asked.push_back(id);
            if (m_pMainWindow)
                PostMessageTo(m_pMainWindow, kLoadActivity, quintptr(id), 0);
        }
    EnableButtons();
}

void TransponderDlg::EnableButtons() {
    RegisterDlg::EnableButtons();
    // Assign needs at least one chosen heat and no marked row in the table.
    if (m_Assign)
        m_Assign->setEnabled(m_pTableGrid && !m_pTableGrid->IsAnyRowMarked() && !SelectedIds().empty());
}

void TransponderDlg::ClearMarks() {
    if (m_pTransponders)
        m_pTransponders->ClearHandOuts();
    EnableButtons();
}

void TransponderDlg::AssignTransponders() {
    if (!m_pMainWindow || !m_pTransponders || !m_pMainWindow->GetSchemaActivity())
        return;
    std::vector<const Activity*> heats;
    // An id the main window does not find is left out, and the other heats are still served.
    for (int id : SelectedIds())
        if (const Activity* heat = m_pMainWindow->pFindActivity(id, false))
            heats.push_back(heat);
    const TransponderAssignment::Outcome outcome =
        TransponderAssignment::Run(m_pDB, heats, m_pTransponders->FreeCodes());
    // An empty message, as when nobody needed a transponder, shows no box.
    if (!outcome.message.isEmpty()) {
        const int icon =
            (outcome.tooFew || outcome.failed) ? MessageBox::MB_ICONERROR : MessageBox::MB_ICONINFORMATION;
        KMessageBox(outcome.message, MessageBox::MB_OK | icon);
    }
    // Reloads after a refusal or failure too, so the table shows what the database holds.
    ForceRefresh();
}
