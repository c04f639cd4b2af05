/*
 * Gives a grid the profile's colours for cells and fixed cells, with one constant grey for
 * background and lines; a null profile leaves the grid untouched.
 */
#include "quorlap/views/bigscreencolours.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/util/profilehelpers.h"

void ApplyBigScreenColours(CGridCtrl& grid, IniFile* profile) {
    if (!profile)
        return;
    grid.SetTextBkColor(Get_BKColor(profile));
    grid.SetTextColor(Get_TextColor(profile));
    grid.SetGridBkColor(RGB(65, 65, 65));
    grid.SetGridLineColor(RGB(65, 65, 65));
    grid.SetFixedTextColor(Get_FixedTextColor(profile));
    grid.SetFixedBkColor(Get_FixedBKColor(profile));
}
