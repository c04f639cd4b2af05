/*
 * Keeps an editable copy of one activity's properties and writes back only what differs from the
 * model. Load fills m_Values through ValuesOf, the panel edits that copy, and the change tests
 * compare it with a fresh ValuesOf of the activity that Find looks up by id. CanSave combines
 * those tests with the model's permissions and gates Save. Save and Reset refresh the main
 * window's activities before reading them again, because Load reads the model and not the
 * database.
 */
#include "quorlap/main/activityprops.h"

#include "keldra/db/activitypropsql.h"
#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/model/rule.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "quorlap/service/generalkalverodialog.h"

#include <map>
#include <set>

namespace {
constexpr int kRulesRefused = 10332;

// Compares position by position, so the same rules in another order count as changed. The size
// test comes first because the loop indexes both lists with one counter.
bool SameRules(const std::vector<GenerateStartPos>& a, const std::vector<GenerateStartPos>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const GenerateStartPos& x = a[i];
        const GenerateStartPos& y = b[i];
        if (x.AutoId != y.AutoId || x.activitySource != y.activitySource || x.startPosMin != y.startPosMin ||
            x.startPosMax != y.startPosMax || x.startPosBetween != y.startPosBetween ||
            x.resultMin != y.resultMin || x.resultPosBetween != y.resultPosBetween || x.locked != y.locked ||
            x.debutantLast != y.debutantLast)
            return false;
    }
    return true;
}

QString Day(const MiCDateTime& t) {
    return t.GetAsDateString();
}

// A refused count becomes 0, so RulesConsistent can still expand the rules of a source that is not
// fully loaded.
unsigned ParticipantsOf(const Activity& activity) {
    try {
        return activity.GetNumberOfParticipantInRace();
    } catch (const TextException&) {
        return 0;
    }
}

// A question the model refuses for an activity not fully loaded counts as "no".
template <class Ask> bool Allowed(Ask&& ask) {
    try {
        return ask();
    } catch (const TextException&) {
        return false;
    }
}

void Show(Prompter& prompter, const QString& text) {
    prompter.Ask(text, QString(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
}
} // namespace

ActivityProps::ActivityProps(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : m_pMainWindow(mainWindow), m_pDB(db) {}

// The pointer is looked up anew on each call. Take it after a GetAllActivity call rather than
// keeping one from before.
Activity* ActivityProps::Find() const {
    if (m_ActivityId < 1 || !m_pMainWindow)
        return nullptr;
    return m_pMainWindow->pFindActivity(m_ActivityId, false);
}

// Both the edited copy and the values it is compared with come from here, so any conversion made
// in this function applies to both sides and does not show up as a change.
ActivityPropValues ActivityProps::ValuesOf(const Activity* a) {
    ActivityPropValues v;
    if (!a)
        return v;
    v.name = QString::fromStdString(a->name);
    v.company = a->GetCompany();
    v.date = a->GetDate();
    v.whenToFinish = a->GetWhenToFinish();
    // Anything but exactly "Lap" becomes "Time". The comparison is case-sensitive, so a stored
    // "lap" is shown as "Time" too, and is written that way once another field is saved.
    v.whoToFinish =
        a->GetWhoToFinish() == QLatin1String("Lap") ? QStringLiteral("Lap") : QStringLiteral("Time");
    v.resultMode = a->GetWhoToCalculateResult();
    v.bestLapCount = a->GetBestLapNrLap();
    v.maxParticipant = a->GetMaxParticipant();
    v.groupSet = a->GetGroupSet();
    v.grouping = a->GetGrouping();
    v.sorting = a->GetRuleSorting();
    v.points = QString::fromStdString(rule::GetSeparated(a->GetRulePoints()));
    v.priorityPoints = QString::fromStdString(rule::GetSeparated(a->GetRulePriorityPoints()));
    v.rules = a->GetStartPosRules();
    RemoveStartPosNewArray(v.rules);
    return v;
}

void ActivityProps::Load(int activityId) {
    // The id has to be stored before Find, which reads it. An activity that is not found resets
    // the id to 0 and leaves the default values.
    m_ActivityId = activityId;
    const Activity* activity = Find();
    if (!activity)
        m_ActivityId = 0;
    m_Values = ValuesOf(activity);
}

ActivityPropControls ActivityProps::Controls() const {
    ActivityPropControls c;
    const Activity* a = Find();
    if (!a)
        return c;
    // Limited rights matter only while setting 20 is 0. They block the finish fields and nothing
    // else here: a prepared activity keeps its time picker and size fields.
    const bool limited = GetIntValueFromGeneralSettings(20, m_pDB) == 0 && a->HaveLimited_Rights();
    const bool locked = a->GetStatus().compare(QLatin1String("Locked"), Qt::CaseInsensitive) == 0;
    c.pointsTab = a->GetParentId() == 0;
    c.finishShown = a->GetChildren().empty();
    c.dateEnabled = a->AllowChangedate();
    if (a->GetStatus().compare(QLatin1String("Prepared"), Qt::CaseInsensitive) == 0) {
        c.timePicker = true;
        c.sizeEnabled = true;
        c.finishEnabled = !limited;
    } else if (a->IsRunning()) {
        // While running, the finish can change only if the model agrees as well. A refusal by
        // exception leaves the controls disabled instead of failing the panel.
        c.finishEnabled = !limited && Allowed([&] { return a->AllowChangeWhenAndWhoToFinish(); });
    } else {
        // Reached by an activity that is neither prepared nor running.
        c.stopTime = true;
    }
    c.editEnabled = !locked;
    c.pointsEnabled = !locked && c.pointsTab;
    return c;
}

bool ActivityProps::OtherDay(const Activity& activity) const {
    return Day(m_Values.date) != Day(activity.GetDate());
}

// Rules, sorting and points are left to the other two tests, so Save can write each group
// separately. The date is compared whole here, while OtherDay looks at the day: moving a start
// from 10:00 to 10:05 is a changed field but not another day.
bool ActivityProps::FieldsChanged() const {
    const Activity* a = Find();
    if (!a)
        return false;
    const ActivityPropValues s = ValuesOf(a);
    const ActivityPropValues& v = m_Values;
    return v.name != s.name || v.company != s.company || v.date != s.date ||
           v.whenToFinish != s.whenToFinish || v.whoToFinish != s.whoToFinish ||
           v.resultMode != s.resultMode || v.bestLapCount != s.bestLapCount ||
           v.maxParticipant != s.maxParticipant || v.groupSet != s.groupSet || v.grouping != s.grouping;
}

bool ActivityProps::RulesChanged() const {
    const Activity* a = Find();
    return a && !SameRules(m_Values.rules, ValuesOf(a).rules);
}

bool ActivityProps::PointsChanged() const {
    const Activity* a = Find();
    // An activity with a parent has no points of its own to save, in line with the pointsTab flag
    // in Controls.
    if (!a || a->GetParentId() != 0)
        return false;
    const ActivityPropValues s = ValuesOf(a);
    return m_Values.sorting != s.sorting || m_Values.points != s.points ||
           m_Values.priorityPoints != s.priorityPoints;
}

// Within one source activity, a start position and a result position may each be used once. Rules
// that expand to the pairs (1,1), (2,2) and (2,3) fail because start 2 comes twice. Rules of
// different sources are not compared with each other.
bool ActivityProps::RulesConsistent() const {
    std::map<int, std::vector<const GenerateStartPos*>> bySource;
    for (const GenerateStartPos& r : m_Values.rules) {
        if (!static_cast<int>(r))
            return false;
        // The pointers refer to elements of m_Values.rules, so that list must not change while
        // this function runs.
        bySource[r.activitySource].push_back(&r);
    }
    for (const auto& [source, rules] : bySource) {
        // A rule whose source activity the main window cannot find makes the whole set
        // inconsistent, since its positions cannot be expanded.
        const Activity* activity = m_pMainWindow ? m_pMainWindow->pFindActivity(source, false) : nullptr;
        if (!activity)
            return false;
        const unsigned count = ParticipantsOf(*activity);
        std::set<int> starts;
        std::set<int> results;
        for (const GenerateStartPos* r : rules) {
            std::vector<StartPosResultPos> pairs;
            GetStartPosResultPosArray(*r, pairs, count);
            for (const StartPosResultPos& p : pairs)
                if (!starts.insert(p.startPos).second || !results.insert(p.resultPos).second)
                    return false;
        }
    }
    return true;
}

// Each test applies only to a value that was changed, so a stored value that breaks a rule does
// not block saving the others. An unchanged three-letter name passes, while a new name needs at
// least four characters.
bool ActivityProps::ChangesAllowed() const {
    const Activity* a = Find();
    if (!a)
        return false;
    const ActivityPropValues s = ValuesOf(a);
    const ActivityPropValues& v = m_Values;
    if (v.name != s.name && v.name.size() <= 3)
        return false;
    if (OtherDay(*a) && !a->AllowChangedate())
        return false;
    // The sign is tested before the cast, because -1 as unsigned would reach the model as a huge
    // participant count.
    if (v.maxParticipant != s.maxParticipant &&
        (v.maxParticipant < 0 || !a->AllowChangeMaxparticipants(static_cast<unsigned>(v.maxParticipant))))
        return false;
    if ((v.whenToFinish != s.whenToFinish || v.whoToFinish != s.whoToFinish) &&
        !Allowed([&] { return a->AllowChangeWhenAndWhoToFinish(v.whenToFinish, v.whoToFinish); }))
        return false;
    if (RulesChanged() && !RulesConsistent())
        return false;
    return true;
}

// A locked activity offers neither reset nor save, as CanSave builds on this answer.
bool ActivityProps::CanReset() const {
    const Activity* a = Find();
    if (!a || a->GetStatus().compare(QLatin1String("Locked"), Qt::CaseInsensitive) == 0)
        return false;
    return FieldsChanged() || RulesChanged() || PointsChanged();
}

bool ActivityProps::CanSave() const {
    return CanReset() && ChangesAllowed();
}

bool ActivityProps::Save(Prompter& prompter) {
    // Refreshing first makes the change tests and permissions below work against the current
    // activity. The edited values in m_Values are not touched by it.
    if (m_pMainWindow)
        m_pMainWindow->GetAllActivity(0, nullptr);
    Activity* a = Find();
    if (!a) {
        Load(0);
        return false;
    }
    if (!CanSave())
        return false;
    // These answers are fixed before the first write, so nothing written in the transaction can
    // alter which groups are saved.
    const bool fields = FieldsChanged();
    const bool rules = RulesChanged();
    const bool points = PointsChanged();
    const int id = m_ActivityId;
    const bool prepared = a->GetStatus().compare(QLatin1String("Prepared"), Qt::CaseInsensitive) == 0;
    const bool otherDay = OtherDay(*a);
    try {
        RunInTransaction(m_pDB, [&] {
            if (fields) {
                ActivityPropSql::ActivityFields f;
                // Slashes are dropped from the stored name: "Heat 1/2" becomes "Heat 12".
                f.name = QString(m_Values.name).remove(QLatin1Char('/'));
                f.company = m_Values.company;
                // Only an activity without children carries its own finish; otherwise the field
                // stays unset. Controls hides the finish by the same test.
                if (a->GetChildren().empty())
                    f.finish = std::make_pair(m_Values.whenToFinish, m_Values.whoToFinish);
                if (prepared) {
                    // A new time on the same day goes out with the other fields. A move to another
                    // day is left to SetDate after the update, so the date is written by one route
                    // only.
                    if (!otherDay)
                        f.date = m_Values.date;
                    f.size = ActivityPropSql::ActivityFields::Size{m_Values.groupSet, m_Values.grouping,
                                                                   m_Values.maxParticipant};
                }
                f.bestLapCount = m_Values.bestLapCount;
                f.resultMode = m_Values.resultMode;
                ActivityPropSql::UpdateActivity(m_pDB, id, f);
                if (otherDay && a->AllowChangedate())
                    a->SetDate(m_pDB, m_Values.date);
            }
            // Throwing carries the refusal out of the transaction, so the field update made just
            // before is not kept.
            if (rules && !SaveStartPosArray(m_pDB, m_Values.rules, id))
                throw TextException(CMiString::GetLangString(kRulesRefused));
            if (points)
                ActivityPropSql::WritePointsRule(m_pDB, id, m_Values.sorting, m_Values.points,
                                                 m_Values.priorityPoints);
        });
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING, QString(),
                    prompter);
        // The edited values stay in m_Values after a failure, so the user can correct them and
        // save again.
        return false;
    } catch (const TextException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING, QString(),
                    prompter);
        return false;
    }
    // Reached only after the transaction succeeded. The model is refreshed before Load, which
    // would otherwise show the values from before the save as if they were current.
    m_pDB->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
    if (m_pMainWindow)
        m_pMainWindow->GetAllActivity(0, nullptr);
    Load(id);
    return true;
}

void ActivityProps::Reset() {
    if (!Find()) {
        Load(0);
        return;
    }
    m_pDB->TimeToRefreshItem(QStringLiteral("U_GENERATESTARTPOS"), nullptr);
    if (m_pMainWindow)
        m_pMainWindow->GetAllActivity(0, nullptr);
    Reload();
}

// The extra entry makes the list longer than the one it was loaded from, so RulesChanged answers
// true at once. It is stored only by Save or DeleteRules.
void ActivityProps::NewRule() {
    if (Find())
        m_Values.rules.emplace_back();
}

// The remaining rules are taken from the edited list, so unsaved rule edits and new rules are
// handed over for storing along with the deletion.
bool ActivityProps::DeleteRules(const std::vector<size_t>& indexes, Prompter& prompter) {
    if (!Find())
        return false;
    std::vector<GenerateStartPos> kept;
    // As a set, repeated indexes count once and those past the end match nothing: with four rules,
    // indexes 1, 1 and 9 keep rules 0, 2 and 3.
    const std::set<size_t> gone(indexes.begin(), indexes.end());
    for (size_t i = 0; i < m_Values.rules.size(); ++i)
        if (!gone.count(i))
            kept.push_back(m_Values.rules[i]);
    const bool saved = SaveStartPosArray(m_pDB, kept, m_ActivityId);
    if (!saved)
        Show(prompter, CMiString::GetLangString(kRulesRefused));
    if (m_pMainWindow)
        m_pMainWindow->GetAllActivity(0, nullptr);
    // The other unsaved edits stay; the rules are now what is stored.
    ActivityPropValues edited = m_Values;
    // Load overwrites m_Values, which is why the edits were copied first. If the activity has gone
    // meanwhile, the id is now 0 and the copy is discarded.
    Reload();
    if (m_ActivityId) {
        edited.rules = m_Values.rules;
        m_Values = edited;
    }
    return saved;
}
