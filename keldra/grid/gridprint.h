#pragma once

#include "keldra/grid/gridtypes.h"

#include <functional>
#include <vector>

class QPrinter;
class QWidget;

// One print job's page bookkeeping, handed to each printing step.
struct GridPrintInfo {
    int nMinPage = 1;
    int nMaxPage = 1;
    int nCurPage = 1;
    // The printable area in device pixels.
    GridRect rectDraw;
};

// What a print job lays out, in the logical units of the printed page. Derived grids may read
// and adjust it between the printing steps.
struct GridPrintLayout {
    int charWidth = 0;  // average character width of the print font
    int charHeight = 0; // its height
    int deviceWidth = 0;
    int deviceHeight = 0;
    int paperWidth = 0;
    int paperHeight = 0;
    int pageRowHeight = 0;   // room for the non-fixed rows on a page
    int pageColumnWidth = 0; // room for the non-fixed columns on a page
    // The first non-fixed row of each row page and the first non-fixed column of each column page.
    std::vector<int> rowPageStarts;
    std::vector<int> colPageStarts;
    // The current page's rows and columns.
    int pageFirstRow = 0;
    int pageLastRow = -1;
    int pageFirstCol = 0;
    int pageLastCol = -1;

    int RowPages() const { return int(rowPageStarts.size()); }
    int ColumnPages() const { return int(colPageStarts.size()); }
};

// Asks which printer to use and sets it up; false when the user cancels. The standard one
// shows the print dialog; tests install their own so that no dialog ever opens.
using GridPrinterChooser = std::function<bool(QPrinter* printer, QWidget* parent)>;
// An empty chooser restores the standard dialog.
void InstallGridPrinterChooser(GridPrinterChooser chooser);
// The installed chooser, else the print dialog (all pages, no selection, no file output).
bool ChooseGridPrinter(QPrinter* printer, QWidget* parent);
