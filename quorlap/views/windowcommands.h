#pragma once

#include <QString>
#include <vector>

// Command ids of the display windows' popup menu.
namespace WindowCommand {
constexpr int Print = 32862;
constexpr int ChangeFont = 32863;
constexpr int DefaultFont = 32864;
constexpr int SaveToFile = 32934;
constexpr int ToggleBorder = 32985;
constexpr int ToggleShowAllways = 32986;
constexpr int ToggleExternPrint = 32987;
constexpr int ToggleLock = 32991;
// Grid items: the four layout switches, then one item per column record.
constexpr int GridScrollBars = 1997;
constexpr int GridHideFixedRows = 1998;
constexpr int GridRowAutoSize = 1999;
constexpr int GridColumnAutoSize = 2000;
constexpr int GridFirstColumn = 2001;
constexpr int GridLastColumn = 2039;
constexpr int GridRangeEnd = 2040;
} // namespace WindowCommand

// One item of a popup menu; id 0 is a separator.
struct MenuEntry {
    int id = 0;
    QString text;
    bool checked = false;
    bool IsSeparator() const { return id == 0; }
    bool operator==(const MenuEntry&) const = default;
};
using MenuEntries = std::vector<MenuEntry>;
