/*
 * Shows the two car lists of ChangeCar side by side and passes the user's choices on to it. The
 * constructor builds both frames, fills them and selects the first lines. Each later row change
 * goes through Selected to the logic and then to Show, which redraws the two text fields and the
 * OK button from the logic's state. List rows and logic indexes are the same numbers, so the lists
 * must keep the logic's order.
 */
#include "quorlap/main/changecardlg.h"

#include "keldra/util/cmistring.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/catchall.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/service/generalkalverodialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString T(int id) {
    return CMiString::GetLangString(id);
}
QString RelDays(CKalveroDB* db) {
    return db ? DateToShow::Instance().GetRelDay(db) : QString();
}
} // namespace

ChangeCarDlg::ChangeCarDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : QDialog(mainWindow), m_Logic(db, RelDays(db)) {
    setObjectName(QStringLiteral("ChangeCarDlg"));
    setWindowTitle(T(357));
    auto* layout = new QGridLayout(this);
    // Builds one frame and stores its list and field in the members passed by reference. The row
    // handler copies listId, since it outlives this call.
    auto frame = [&](int id, int text, QListWidget*& list, int listId, QLineEdit*& edit, int editId,
                     int label, int column) {
        auto* box = new QGroupBox(T(text), this);
        box->setObjectName(QString::number(id));
        auto* inner = new QVBoxLayout(box);
        list = new QListWidget(box);
        list->setObjectName(QString::number(listId));
        inner->addWidget(list);
        auto* caption = new QLabel(T(label), box);
        inner->addWidget(caption);
        edit = new QLineEdit(box);
        edit->setObjectName(QString::number(editId));
        edit->setReadOnly(true);
        inner->addWidget(edit);
        layout->addWidget(box, 0, column);
        // CatchAll keeps the exception that ChangeCar throws for a wrong line from passing through
        // Qt's signal code.
        connect(list, &QListWidget::currentRowChanged, this,
                [this, listId](int row) { CatchAll([&] { Selected(listId, row); }); });
    };
    frame(1151, 297, m_Replace, ReplaceList, m_ReplaceName, ReplaceName, 305, 0);
    frame(1148, 298, m_ChangeTo, ChangeToList, m_ChangeToNumber, ChangeToNumber, 304, 1);
    m_Ok = new QPushButton(QStringLiteral("OK"), this);
    m_Ok->setObjectName(QStringLiteral("1"));
    auto* cancel = new QPushButton(T(228), this);
    cancel->setObjectName(QStringLiteral("2"));
    layout->addWidget(m_Ok, 1, 0);
    layout->addWidget(cancel, 1, 1);
    connect(m_Ok, &QPushButton::clicked, this, [this] { CatchAll([&] { OnOK(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Without a database the lists stay empty and both indexes stay -1, so Show leaves OK
    // disabled. Show also runs when Fill fails.
    if (db)
        CatchAll([&] { Fill(); });
    Show();
}

QListWidget* ChangeCarDlg::List(int id) const {
    // An id other than ReplaceList gives the change-to list; Edit falls back in the same way.
    return id == ReplaceList ? m_Replace : m_ChangeTo;
}

QLineEdit* ChangeCarDlg::Edit(int id) const {
    return id == ReplaceName ? m_ReplaceName : m_ChangeToNumber;
}

void ChangeCarDlg::Fill() {
    // Load sets the lists and the first choices that the lines below copy. Rows are appended
    // without clearing, so Fill expects empty lists.
    m_Logic.Load();
    // Setting the rows below would otherwise call Selected and send the logic its own choices
    // back.
    const QSignalBlocker a(m_Replace);
    const QSignalBlocker b(m_ChangeTo);
    for (const Car& car : m_Logic.ToReplace())
        m_Replace->addItem(QString::number(car.number));
    for (const Car& car : m_Logic.ChangeTo())
        m_ChangeTo->addItem(QString::fromStdString(car.name));
    m_Replace->setCurrentRow(m_Logic.ToReplaceIndex());
    m_ChangeTo->setCurrentRow(m_Logic.ChangeToIndex());
}

void ChangeCarDlg::Selected(int listId, int row) {
    // Qt reports row -1 when no line is current. The logic would throw for it, so its last choice
    // stays.
    if (row < 0)
        return;
    if (listId == ReplaceList)
        m_Logic.SelectToReplace(row);
    else
        m_Logic.SelectChangeTo(row);
    Show();
}

void ChangeCarDlg::Show() {
    m_ReplaceName->setText(m_Logic.ReplaceName());
    m_ChangeToNumber->setText(m_Logic.ChangeToNumber());
    m_Ok->setEnabled(m_Logic.CanOk());
}

void ChangeCarDlg::OnOK() {
    // A declined question or a failed exchange leaves the dialog open with its choices.
    if (m_Logic.Ok(CurrentPrompter()))
        accept();
}
