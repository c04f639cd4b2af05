/*
 * Holds the menu bar as a table of command and text ids and works out from a role what is enabled.
 * ComputeStates reads nothing but the role, and its menu list covers positions 0 to 7, so the
 * administration menu at position 8 has no entry there.
 */
#include "quorlap/main/mainmenus.h"

#include "quorlap/main/kalverodlgids.h"

namespace MainMenus {

const std::vector<Menu>& Bar() {
    // The order matters: ComputeStates addresses the menus by position, so a menu inserted here
    // shifts its indexes and AdministrationMenu as well.
    static const std::vector<Menu> bar = {
        {474,
         {{32852, 472},
          {32853, 473},
          {32872, 476},
          {32833, 478},
          {32859, 479},
          {32860, 480},
          {32858, 481},
          {32869, 482},
          {33017, 273}}},
        {483, {{32815, 484}, {33009, 485}, {32878, 486}, {3039, 487}}},
        {488,
         {{3050, 489},
          {3049, 463},
          {32994, 492},
          {32995, 493},
          {32996, 493},
          {3051, 495},
          {3052, 496},
          {3053, 497},
          {3054, 498}}},
        {499, {{3055, 500}, {3056, 501}, {33038, 501}}},
        {502, {{3057, 503}, {33035, 629}, {460, 504}}},
        {505, {{32984, 506}, {32980, 508}, {3046, 509}, {3047, 510}, {3040, 511}}},
        {512,
         {{3042, 513},
          {3041, 514},
          {3043, 515},
          {3044, 516},
          {3045, 517},
          {3038, 518},
          {33005, 519},
          {32887, 520}}},
        {521, {{3048, 522}}},
        // The points rules keep a text of their own: 603 names the countries beside them.
        {2101,
         {{33024, 139},
          {33027, 247},
          {33033, 603},
          {33041, 24705},
          {33032, 604},
          {33029, 602},
          {32882, 24710}}},
    };
    return bar;
}

States ComputeStates(const Role& role) {
    using namespace KalveroCmd;
    const bool open = role.open;
    // Either role takes away menus 2 to 5 and RaceTemplates. An open connection with only admin
    // set enables menus 0, 1, 6 and 7.
    const bool adminOrDba = role.admin || role.dba;
    States states;
    states.menus.assign(8, false);
    states.menus[0] = true;
    states.menus[1] = open && (role.raceAdmin || role.admin);
    for (int menu = 2; menu <= 5; ++menu)
        states.menus[menu] = open && !adminOrDba;
    states.menus[6] = open;
    states.menus[7] = true;

    states.items[LogOn] = !open;
    states.items[ChangePassword] = open;
    states.items[LogOff] = open;
    states.items[Settings] = open;
    states.items[Users] = open && role.admin;
    // These commands depend on the connection alone. Some of them sit in menus 2 to 5, which can
    // still be disabled as a whole for an administrator.
    for (int command :
         {3050, 32994, 32995, 32996, 3040, 3041, 3042, 3043, 3044, 3045, 3046, 3047, 32980, 32984, 3056})
        states.items[command] = open;
    states.items[DailyStatistics] = open && role.raceAdmin;
    states.items[UserStatistics] = open && adminOrDba;
    states.items[CarStatistics] = open && adminOrDba;
    states.items[RaceTemplates] = open && !adminOrDba;
    states.removeFirstUseItem = open;
    return states;
}

} // namespace MainMenus
