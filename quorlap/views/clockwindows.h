#pragma once

#include "quorlap/views/listgriddlg.h"

// A one-cell big-screen window: no border, a large font of its own and a small default place.
class ClockWindow : public ListGridDlg {
public:
    static constexpr int kIcon = 216;
    static constexpr int kFontHeight = -80;

    ClockWindow(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind,
                const QRect& defaultRect);

    // The caption is not the window's business: it keeps a placeholder.
    QString GetTitle() const override { return QStringLiteral("Dummy"); }
    void SetDefaultFont(LOGFONT* font) override;
    void GetDefaultRect(QRect* rect) override { *rect = m_DefaultRect; }
    int GetDefaultHaveFont() const override { return 1; }
    bool GetDefaultExternPrint() const override { return false; }
    // Shown is the main window's current heat.
    Activity* GetActivityToBeUsed() override;

private:
    QRect m_DefaultRect;
};

// The laps of the current heat.
class TimeLapLeftDlg : public ClockWindow, public InstanceCounter<TimeLapLeftDlg> {
public:
    static const ListWindowKind kKind;
    TimeLapLeftDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};

// The time left of the current heat.
class TimeDlg : public ClockWindow, public InstanceCounter<TimeDlg> {
public:
    static const ListWindowKind kKind;
    TimeDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};
