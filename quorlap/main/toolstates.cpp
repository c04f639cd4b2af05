/*
 * Works out which race buttons are enabled and visible from one snapshot of user, settings and
 * selected activity. The rules run from general to specific and write into one map, so a later
 * rule overrides an earlier one for the same id. Each early return hands back what has been
 * settled up to that point, which makes the order of the blocks part of the result.
 */
#include "quorlap/main/toolstates.h"

#include "keldra/model/activity.h"

#include <initializer_list>

namespace {
// Touching an id creates its entry as enabled and visible, so an id set by only one of the two
// methods still gets a value for the other flag.
class States {
public:
    std::map<int, ToolState> map;
    void Enable(std::initializer_list<int> ids, bool on = true) {
        for (int id : ids)
            map[id].enabled = on;
    }
    void Show(std::initializer_list<int> ids, bool on = true) {
        for (int id : ids)
            map[id].hidden = !on;
    }
};
} // namespace

std::map<int, ToolState> ComputeToolStates(const ToolStateInput& in) {
    States s;
    s.Enable({142, 103, 585, 587, 812, 810, 141, 809, 366, 3054, 348, 401, 402, 102, 177, 644}, false);
    s.Show({103, 401, 102});
    s.Show({585, 587, 402, 177}, false);
    s.Enable({459}, in.anyExternPrint);
    if (!in.dbOpen) {
        s.Enable({3052, 3051, 3055, 104, 460, 3053, 3050, 3056}, false);
        return s.map;
    }
    // Ids such as 3052 are not in the map here and so keep their state, while 3054 and 644 stay
    // disabled from the first list.
    if (in.userIsAdmin)
        return s.map;
    s.Enable({3052, 3051, 3055, 460, 3053, 3054, 644, 3050, 3056});
    if (!in.userIsRaceAdmin)
        return s.map;
    s.Enable({104});
    if (in.setting23) {
        s.Show({401}, false);
        s.Enable({402});
    } else {
        s.Enable({401});
        s.Show({401});
    }
    s.Show({402}, in.setting23);
    s.Enable({348}, !in.allActivitiesFinished);

    const Activity* a = in.selected;
    // One not fully loaded yet counts as no selection until the next refresh.
    if (!a || !a->IsValid())
        return s.map;
    const QString& status = a->GetStatus();
    s.Enable({142}, a->IsActivityPossiblyToDelete());
    // At most one of 809 and 366 is enabled: 366 is considered only when no result can be
    // generated. With "Locked" both stay disabled.
    if (status != QLatin1String("Locked")) {
        if (a->IsActivityPossiblyToGenerateResult())
            s.Enable({809});
        else
            s.Enable({366}, a->IsActivityPossiblyToGenerateStartPos());
    }
    s.Enable({141}, a->IsActivityPossiblyRestart(!in.setting20));
    s.Enable({102}, a->IsActivityPossiblyStart(in.running, in.setting20));
    s.Show({102});

    // Overrides the start rule above: while running with status "Yellow", 102 is enabled whatever
    // IsActivityPossiblyStart said, 812 is disabled and 810 enabled.
    if (a->IsRunning()) {
        s.Show({809, 366}, false);
        s.Show({810, 812});
        s.Enable({812}, status != QLatin1String("Yellow"));
        s.Enable({810}, status != QLatin1String("Red"));
        if (status == QLatin1String("Running")) {
            s.Show({177});
            s.Enable({177});
            s.Show({102}, false);
            s.Enable({102}, false);
        } else {
            s.Show({177}, false);
            s.Enable({177}, false);
            s.Show({102});
            s.Enable({102});
        }
    } else {
        s.Show({810, 812, 177}, false);
        s.Show({809, 366});
    }

    // The first match wins. When none does, the opening state stands: 103 visible but disabled,
    // 585 and 587 hidden.
    if (status == QLatin1String("Running")) {
        s.Enable({103});
        s.Show({103});
        s.Enable({585, 587}, false);
        s.Show({585, 587}, false);
    } else if (a->IsActivityPossiblyLock()) {
        s.Enable({103, 587}, false);
        s.Show({103, 587}, false);
        s.Enable({585});
        s.Show({585});
    } else if (status == QLatin1String("Locked")) {
        s.Enable({103, 585}, false);
        s.Show({103, 585}, false);
        s.Enable({587});
        s.Show({587});
    } else if (a->IsPossiblyEndrace()) {
        s.Enable({103});
        s.Show({103});
    }
    return s.map;
}
