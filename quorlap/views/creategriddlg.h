#pragma once

#include "quorlap/views/griddlg.h"

#include <QString>
#include <optional>

class Activity;
class CKalveroGrid;
class CKalveroGridCtrl;

// A grid window over a heat's result that picks its view by the heat's result mode: the
// qualifying view, the race-result view or the diff-time view, all on one grid window, with
// a one-cell header grid above them.
class CreateGridDlg : public GridDlg {
    Q_OBJECT

public:
    static constexpr unsigned kTemplateId = 450;
    static constexpr int kHeaderControlId = 1005;
    // The column set the views are given when they become current.
    static constexpr int kViewInitFlag = 1;

    // mainGrid: the main grid window the subclass made (null: a plain one is made); viewFlag
    // goes to each view. Without a connection no grid window or view is made.
    CreateGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* mainGrid,
                  bool viewFlag, unsigned templateId = kTemplateId);
    ~CreateGridDlg() override;

    unsigned GetTemplateId() const override { return kTemplateId; }
    void SaveWindowSettings() override;
    // Every view lets its heat go.
    void OnModelDropped() override;
    // The light refresh: the view follows the heat's result mode, then the heat.
    void ShowActivity(Activity* activity) override;
    // Makes the view of the activity's result mode current.
    void SelectViewForActivity(const Activity* activity);

    // The result mode a heat is shown in; no heat is shown as "BestLap".
    static QString ResultModeOf(const Activity* activity);

    CKalveroGridCtrl* GetHeaderGridCtrl() const { return m_pHeaderGridCtrl; }
    CKalveroGrid* GetQualifyView() const { return m_pQualifyGrid; }
    CKalveroGrid* GetRaceResultView() const { return m_pRaceResultGrid; }
    CKalveroGrid* GetDiffTimeView() const { return m_pDiffTimeGrid; }
    const std::optional<QString>& GetModeShown() const { return m_ModeShown; }

protected:
    bool OnInitDialog() override;
    int GetInitGridFlag() const override { return kViewInitFlag; }
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // The result mode the window shows activity in (null: no heat).
    virtual QString ModeOf(const Activity* activity) const { return ResultModeOf(activity); }
    // Places the grid windows in a client area of cx by cy pixels.
    virtual void PlaceGrids(int cx, int cy);
    // Called after the old view saved its layout and before the new one is initialised;
    // first is true while the window is being set up.
    virtual void OnResultModeChange(const QString& /*mode*/, bool /*first*/) {}
    // After the current view took the activity: what the subclass shows besides.
    virtual void OnActivityShown(Activity& /*activity*/) {}

    const QString m_LapsCaption; // text 146
    const QString m_TimeCaption; // text 127

private:
    CKalveroGrid* ViewForMode(const QString& mode) const;

    std::optional<QString> m_ModeShown;
    CKalveroGridCtrl* m_pHeaderGridCtrl = nullptr;
    CKalveroGrid* m_pQualifyGrid = nullptr;
    CKalveroGrid* m_pRaceResultGrid = nullptr;
    CKalveroGrid* m_pDiffTimeGrid = nullptr;
};
