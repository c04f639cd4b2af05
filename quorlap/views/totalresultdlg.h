#pragma once

#include "quorlap/views/listgriddlg.h"
#include "quorlap/views/startgriddrawing.h"

#include <QSizeF>

// The overall standing of a competition, printed as a drawn page of its own.
class TotalResultDlg : public ListGridDlg, public InstanceCounter<TotalResultDlg> {
public:
    static const ListWindowKind kKind;
    TotalResultDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    QString GetTitle() const override;
    void ForceRefresh() override;
    void OnPrint() override;

    // Text 658 and text 152; the 658 part goes once the competition of activity is locked.
    static QString TitleFor(const Activity* activity);

protected:
    bool OnInitDialog() override;
};

// Page page (0-based) of the printed standing on a drawing area of size.
StartListDrawing::Page TotalResultPage(const QString& title, const std::vector<QStringList>& rows, int page,
                                       const QSizeF& size);
