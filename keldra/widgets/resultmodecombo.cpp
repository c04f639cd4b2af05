/*
 * Fills, sets and reads a dialog's combo box of result modes, with ResultModes translating between
 * list positions and a mode with its lap count. That translation takes withNumberOfLaps and the
 * activity, so the three calls for one box need the same values of both.
 */
#include "keldra/widgets/resultmodecombo.h"

#include "keldra/model/resultmodes.h"

#include <QComboBox>
#include <QWidget>

namespace {
QComboBox* Combo(const QWidget* dialog, int id) {
    return dialog ? dialog->findChild<QComboBox*>(QString::number(id)) : nullptr;
}
} // namespace

void AddTextComboWhoToCalculateResult(const QWidget* dialog, int id, bool withNumberOfLaps,
                                      const Activity* activity) {
    if (QComboBox* box = Combo(dialog, id)) {
        box->clear();
        box->addItems(ResultModes::Texts(withNumberOfLaps, activity));
    }
}

void SetComboWhoToCalculateResult(const QWidget* dialog, int id, const QString& mode, int laps,
                                  bool withNumberOfLaps, const Activity* activity) {
    if (QComboBox* box = Combo(dialog, id))
        box->setCurrentIndex(ResultModes::ToIndex(mode, laps, withNumberOfLaps, activity));
}

void GetComboWhoToCalculateResult(QWidget* dialog, int id, QString& mode, int& laps, bool withNumberOfLaps,
                                  const Activity* activity) {
    // Without a box, mode and laps keep the caller's values; with nothing selected, FromIndex gets
    // -1.
    if (QComboBox* box = Combo(dialog, id))
        ResultModes::FromIndex(box->currentIndex(), mode, laps, withNumberOfLaps, activity);
}
