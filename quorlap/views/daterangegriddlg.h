#pragma once

#include "keldra/util/micdatetime.h"
#include "quorlap/views/listgriddlg.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// A grid over a chosen period: date and time pickers above the grid, filled only when its
// button is pressed (no refresh timer).
class DateRangeGridDlg : public ListGridDlg {
public:
    static constexpr int kGridTop = 43;
    enum Control {
        FromLabel = 1113,
        ToLabel = 1114,
        Button = 1115,
        FromDate = 1124,
        FromTime = 1259,
        ToDate = 1123,
        ToTime = 1110
    };

    DateRangeGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind);
    void ReFreshGrid() override;
    // No poll: the grid fills only from the button.
    void OnTimer(int id) override { Modeless::OnTimer(id); }

    const MiCDateTime& FromDateValue() const { return m_FromDate; }
    const MiCDateTime& ToDateValue() const { return m_ToDate; }
    const MiCDateTime& FromTimeValue() const { return m_FromTime; }
    const MiCDateTime& ToTimeValue() const { return m_ToTime; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

    MiCDateTime m_FromDate, m_ToDate, m_FromTime, m_ToTime;

private:
    void PlaceGrid();

    QLineEdit* m_FromLabel = nullptr;
    QLineEdit* m_ToLabel = nullptr;
    QDateEdit* m_FromDatePicker = nullptr;
    QTimeEdit* m_FromTimePicker = nullptr;
    QDateEdit* m_ToDatePicker = nullptr;
    QTimeEdit* m_ToTimePicker = nullptr;
    QPushButton* m_Button = nullptr;
};

// The fastest laps between two chosen date-times.
class FastestTimeDlg : public DateRangeGridDlg, public InstanceCounter<FastestTimeDlg> {
public:
    static const ListWindowKind kKind;
    FastestTimeDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};
