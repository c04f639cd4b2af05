#pragma once

#include <map>
#include <vector>

// The menu bar of the main window: which menu holds which command, the language texts of
// both, and which are enabled for the user logged on.
namespace MainMenus {
struct Item {
    int command;
    int text;
};
struct Menu {
    int text;
    std::vector<Item> items;
};
// Menus 0-7, then the administration menu (only added while Shift and Ctrl are held).
const std::vector<Menu>& Bar();
constexpr int AdministrationMenu = 8;
// Appended to the text of the last ordinary menu.
inline constexpr const char* LastMenuSuffix = " Quorlap";

struct Role {
    bool open = false;
    bool raceAdmin = false;
    bool admin = false; // ADMIN
    bool dba = false;   // DBA
};
struct States {
    std::vector<bool> menus;         // by position 0-7
    std::map<int, bool> items;       // by command; commands missing keep their state
    bool removeFirstUseItem = false; // 33017 goes once a connection opened
};
States ComputeStates(const Role& role);
} // namespace MainMenus
