/*
 * Gives a list window its name, title and icon from its ListWindowKind: a numbered kind takes the
 * lowest free name based on kind.name, so several can be open under different names, and any other
 * kind uses that name unchanged.
 */
#include "quorlap/views/listgriddlg.h"

#include "keldra/util/cmistring.h"
#include "quorlap/service/windowname.h"
#include "quorlap/views/kalverogrid.h"
#include "quorlap/views/pictures.h"

ListGridDlg::ListGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind,
                         unsigned templateId)
    : GridDlg(mainWindow, db, templateId), m_Kind(kind), m_TemplateId(templateId) {
    const QString base = QString::fromLatin1(kind.name);
    sClassName = kind.numbered ? LowestFreeWindowName(base, mainWindow) : base;
}

QString ListGridDlg::GetTitle() const {
    return CMiString::GetLangString(m_Kind.title);
}

bool ListGridDlg::OnInitDialog() {
    GridDlg::OnInitDialog();
    SetWindowPicture(this, m_Kind.icon);
    return true;
}
