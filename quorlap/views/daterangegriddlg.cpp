/*
 * Lets the user pick a period with date and time pickers and fills a grid from it. The four
 * date-time members are the shared state: the constructor sets the times of day, OnInitDialog
 * shows the members in the pickers, and a press of the button runs ReFreshGrid, which copies the
 * pickers back before the base class refreshes the view. FastestTimeDlg hands its view pointers to
 * those members, so each fill sees the period read last.
 */
#include "quorlap/views/daterangegriddlg.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/util/cmistring.h"
#include "quorlap/views/fastestlapgrid.h"
#include "quorlap/views/kalverogrid.h"
#include "quorlap/views/pictures.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {
QDateTime ToQt(const MiCDateTime& t) {
    return QDateTime::fromSecsSinceEpoch(t.GetSeconds());
}

MiCDateTime FromQt(const QDateTime& t) {
    return MiCDateTime(t.toSecsSinceEpoch());
}

QLineEdit* Label(QWidget* parent, int id, int text) {
    auto* label = new QLineEdit(CMiString::GetLangString(text), parent);
    label->setReadOnly(true);
    label->setObjectName(QString::number(id));
    return label;
}
} // namespace

const ListWindowKind FastestTimeDlg::kKind{"FastestTimeDlg1", false, 24702, 216, true, true};

DateRangeGridDlg::DateRangeGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db,
                                   const ListWindowKind& kind)
    : ListGridDlg(mainWindow, db, kind, 295) {
    // The time pickers take just the time of day from these two, so they open at 00:00:00 and
    // 23:59:59 and cover whole days until changed.
    m_FromTime.Set(-1, -1, -1, 0, 0, 0, 0, 0);
    m_ToTime.Set(-1, -1, -1, 23, 59, 59, 0, 0);
}

bool DateRangeGridDlg::OnInitDialog() {
    // The top row; the grid is placed below it by hand.
    auto* row = new QHBoxLayout(this);
    // With this layout in place, ChildGridDlg::OnInitDialog adds none of its own, which keeps the
    // grid out of layout control and leaves its position to PlaceGrid.
    row->setAlignment(Qt::AlignTop);
    m_FromLabel = Label(this, FromLabel, 461);
    m_FromDatePicker = new QDateEdit(ToQt(m_FromDate).date(), this);
    m_FromTimePicker = new QTimeEdit(ToQt(m_FromTime).time(), this);
    m_ToLabel = Label(this, ToLabel, 231);
    m_ToDatePicker = new QDateEdit(ToQt(m_ToDate).date(), this);
    m_ToTimePicker = new QTimeEdit(ToQt(m_ToTime).time(), this);
    m_FromTimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_ToTimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_Button = new QPushButton(CMiString::GetLangString(232), this);
    m_FromDatePicker->setObjectName(QString::number(FromDate));
    m_FromTimePicker->setObjectName(QString::number(FromTime));
    m_ToDatePicker->setObjectName(QString::number(ToDate));
    m_ToTimePicker->setObjectName(QString::number(ToTime));
    m_Button->setObjectName(QString::number(Button));
    for (QWidget* w : std::initializer_list<QWidget*>{m_FromLabel, m_FromDatePicker, m_FromTimePicker,
                                                      m_ToLabel, m_ToDatePicker, m_ToTimePicker, m_Button})
        row->addWidget(w);
    connect(m_Button, &QPushButton::clicked, this, [this] { ReFreshGrid(); });
    // The window family's set-up without its refresh timer.
    ChildGridDlg::OnInitDialog();
    if (m_pDB && m_pGrid && m_pGridCtrl) {
        if (m_pFont)
            m_pGridCtrl->setFont(*m_pFont);
        // GridDlg::OnInitDialog is bypassed, so the view is initialised here; no refresh follows,
        // and the grid starts without laps.
        m_pGrid->InitGrid(GetWindowName(), 0);
    }
    setWindowTitle(GetTitle());
    SetWindowPicture(this, m_Kind.icon);
    PlaceGrid();
    return true;
}

void DateRangeGridDlg::ReFreshGrid() {
    if (m_AllowCancel && m_FromDatePicker) {
        // The date members hold midnight of the picked day, the time members the same day with the
        // picked time: 5 March at 14:30 gives 5 March 00:00 and 5 March 14:30.
        m_FromDate = FromQt(QDateTime(m_FromDatePicker->date(), QTime(0, 0)));
        m_ToDate = FromQt(QDateTime(m_ToDatePicker->date(), QTime(0, 0)));
        m_FromTime = FromQt(QDateTime(m_FromDatePicker->date(), m_FromTimePicker->time()));
        m_ToTime = FromQt(QDateTime(m_ToDatePicker->date(), m_ToTimePicker->time()));
    }
    ListGridDlg::ReFreshGrid();
}

void DateRangeGridDlg::resizeEvent(QResizeEvent* event) {
    ListGridDlg::resizeEvent(event);
    PlaceGrid();
}

void DateRangeGridDlg::PlaceGrid() {
    if (!m_pGridCtrl)
        return;
    // A window 300 pixels high leaves 257 for the grid; one lower than kGridTop gives height 0,
    // not a negative one.
    m_pGridCtrl->setGeometry(0, kGridTop, width(), std::max(0, height() - kGridTop));
    if (m_pGrid) {
        m_pGrid->AutoSizeColumns(0);
        m_pGrid->Refresh();
    }
}

FastestTimeDlg::FastestTimeDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : DateRangeGridDlg(mainWindow, db, kKind) {
    MakeView<FastestLapGrid>(CCurrentRaceRecord::Between, &m_FromDate, &m_ToDate, &m_FromTime, &m_ToTime);
}
