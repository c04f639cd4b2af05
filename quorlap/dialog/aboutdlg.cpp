/*
 * Shows three texts from the general settings and check boxes for bits of the debug level. The
 * boxes start from the current level; a click goes through OnBox, which lets LevelAfterBox work
 * out the new level, puts it in force and stores it as setting 24.
 */
#include "quorlap/dialog/aboutdlg.h"

#include "keldra/db/kalverodb.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/service/catchall.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

AboutDlg::AboutDlg(QWidget* parent, CKalveroDB* db) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Quorlap"));
    auto* layout = new QVBoxLayout(this);
    const bool open = db && db->IsOpen();
    const int texts[3][2] = {{IDC_TEXT1, 10000}, {IDC_TEXT2, 10001}, {IDC_TEXT3, 10006}};
    for (const auto& [control, setting] : texts) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(control));
        layout->addWidget(label);
        const unsigned id = unsigned(setting);
        if (open)
            CatchAll([&] { label->setText(GetValueFromGeneralSettings(id, db)); });
        else
            label->hide();
    }
    const int level = DebugLog::GetDebugLevel();
    const int boxes[4][2] = {{IDC_TRACE, 2}, {IDC_SQL, 4}, {IDC_UNUSED, 0}, {IDC_PROGRAM, 16}};
    for (const auto& [control, bit] : boxes) {
        auto* box = new QCheckBox(QStringLiteral("%1").arg(bit), this);
        box->setObjectName(QString::number(control));
        // Ticked before the connect below, so showing the current level does not store it again.
        box->setChecked(bit != 0 && (level & bit));
        layout->addWidget(box);
        if (bit == 0)
            continue;
        const int id = control;
        connect(box, &QCheckBox::toggled, this, [this, id](bool ticked) { OnBox(id, ticked); });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// Unticking clears the lower bits as well: from 134 (128 + 4 + 2) the SQL box leaves 128 and the
// trace box leaves 0. Ticking trace at 0 gives 130. Bits above the low byte survive each case.
int AboutDlg::LevelAfterBox(int level, int box, bool ticked) {
    switch (box) {
    case IDC_TRACE:
        return ticked ? level | 2 | 128 : level & ~0xFF;
    case IDC_SQL:
        return ticked ? level | 4 : level & ~7;
    case IDC_PROGRAM:
        return ticked ? level | 16 : level & ~31;
    default:
        return level;
    }
}

void AboutDlg::OnBox(int box, bool ticked) {
    CatchAll([&] {
        const int level = LevelAfterBox(DebugLog::GetDebugLevel(), box, ticked);
        // In force before it is stored, so logging already follows the new level while the setting
        // is written.
        DebugLog::SetDebugLevel(level);
        SetValueGeneralSettings(24, level, nullptr);
    });
}
