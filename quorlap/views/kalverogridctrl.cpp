/*
 * Gives the grid window its look at construction and replaces the base class's handling of row
 * heights, scroll bars and page headers. The constructors end in InitGrid, which loads the
 * pictures, takes the colours from the profile and turns selection off. The setters for hidden
 * fixed rows and scroll bars only store a flag: SetRowHeight applies the first on its next call,
 * ResetScrollBars asks for the second.
 */
#include "quorlap/views/kalverogridctrl.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/paths.h"
#include "keldra/util/profilehelpers.h"
#include "quorlap/views/programprofile.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {
// The picture strip of the grids, one 16-pixel picture after the other.
QString PictureFile() {
    return InstallFolder() + QStringLiteral("/grid454.png");
}
} // namespace

CKalveroGridCtrl::CKalveroGridCtrl(QWidget* parent) : CKalveroGridCtrl(ProgramProfile(), parent) {}

CKalveroGridCtrl::CKalveroGridCtrl(IniFile* profile, QWidget* parent) : CGridCtrl(0, 0, 0, 0, parent) {
    SetPrintMarginInfo(0, 0, 1, 1, 0, 0, 0);
    InitGrid(profile);
}

bool CKalveroGridCtrl::CreateImageList() {
    QPixmap strip;
    if (!strip.load(PictureFile()))
        return false;
    // The mask goes on before the strip is cut, so each copy carries its own transparency. Only
    // exact white matches.
    strip.setMask(strip.createMaskFromColor(QColor(255, 255, 255), Qt::MaskInColor));
    // A strip 40 pixels wide gives pictures starting at 0, 16 and 32, the last one half covered by
    // the strip.
    for (int i = 0; i * 16 < strip.width() && i < kPictureCount; ++i)
        m_ImageList.Add(strip.copy(i * 16, 0, 16, strip.height()));
    return m_ImageList.GetImageCount() > 0;
}

void CKalveroGridCtrl::InitGrid(IniFile* profile) {
    KELDRA_LOG(QStringLiteral("CKalveroGridCtrl::InitGrid()"), DebugLevel::Program);
    if (CreateImageList()) {
        SetImageList(&m_ImageList);
        SetListMode(false);
    }
    if (profile) {
        SetTextBkColor(Get_BKColor(profile));
        SetTextColor(Get_TextColor(profile));
        SetFixedTextColor(Get_FixedTextColor(profile));
        SetFixedBkColor(Get_FixedBKColor(profile));
        SetGridLineColor(RGB(125, 125, 125));
        SetGridBkColor(RGB(0, 0, 0));
    }
    SetTrackFocusCell(false);
    EnableSelection(false);
    ResetSelectedRange();
    EnableTitleTips(false);
}

// With 5 rows, 2 of them fixed and hidden, height 20 gives 0, 0, 20, 20, 20. The height is stored
// before the loop, so it stays even when a row refuses it; the rows before that one keep their new
// height.
bool CKalveroGridCtrl::SetRowHeight(int /*nRow*/, int height) {
    m_nRowHeight = height;
    for (int row = 0; row < GetRowCount(); ++row) {
        const bool fixed = row < GetFixedRowCount();
        if (fixed && m_bHideFixedRows) {
            if (!CGridCtrl::SetRowHeight(row, 0))
                return false;
        } else if (height != 0 && !CGridCtrl::SetRowHeight(row, height)) {
            return false;
        }
    }
    return true;
}

void CKalveroGridCtrl::ResetScrollBars() {
    if (!m_bEnableScrollBar)
        return;
    KELDRA_LOG(QStringLiteral("CKalveroGridCtrl::ResetScrollBars()"), DebugLevel::Program);
    CGridCtrl::ResetScrollBars();
}

int CKalveroGridCtrl::GetUsedRowHeight() const {
    if (m_nRowHeight != 0)
        return m_nRowHeight;
    // Hidden fixed rows have height 0, so row 0 would be a poor measure while other rows exist.
    if (GetRowCount() > GetFixedRowCount())
        return GetRowHeight(GetFixedRowCount());
    return GetRowCount() > 0 ? GetRowHeight(0) : 0;
}

void CKalveroGridCtrl::PrintHeader(QPainter*, GridPrintInfo*) {}

bool CKalveroGridCtrl::Debug() {
    OutPutToDebugFile(LogSourceName(__FILE__), __LINE__,
                      QStringLiteral("CKalveroGridCtrl::Debug()\n GetRowCount() (%1) GetColumnCount() (%2) "
                                     "GetFixedRowCount() (%3) GetFixedColumnCount() (%4)")
                          .arg(GetRowCount())
                          .arg(GetColumnCount())
                          .arg(GetFixedRowCount())
                          .arg(GetFixedColumnCount()),
                      DebugLevel::Dump, 0);
    return true;
}

void CKalveroPrintGridCtrl::DrawPrintHeader(QPainter& painter, const QRectF& band) const {
    if (GetPrintTitle().isEmpty())
        return;
    painter.save();
    // SetPrintTitle keeps only the pointer, so the caller's font must live until the page is
    // drawn.
    painter.setFont(GetPrintTitleFont() ? *GetPrintTitleFont() : font());
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(band, Qt::TextSingleLine | Qt::AlignHCenter | Qt::AlignVCenter, GetPrintTitle());
    painter.restore();
}
