// The activity as the publishing service receives it.
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/publishaccount.h"

#include <sstream>

namespace {
void Trace(const QString& message, int autoId) {
    OutPutToDebugFile(LogSourceName(__FILE__), __LINE__, message, DebugLevel::Entry, autoId);
}

std::string Text(const QString& text) {
    return JSONQuoted(text.toStdString());
}

// The opening shared by both texts: customer and path.
void Head(std::stringstream& out, const Activity& activity) {
    // Leaves two objects open after a trailing comma, so the caller must add at least one more
    // member and finish with two closing braces.
    out << "{\"activity\": {";
    out << "\"customer\": " << GetPublishAccount().number << ",";
    out << "\"path\": " << JSONQuoted(activity.GetPath()) << ",";
}
} // namespace

std::string Activity::GetPath() const {
    // The recursion ends at the node without a direct parent, whose id gets no slash before it.
    const Activity* parent = GetParent(ParentDirect);
    return (parent ? parent->GetPath() + "/" : std::string()) + std::to_string(AutoId);
}

std::string Activity::GetJSON(int maxedited) {
    Trace(QStringLiteral("Activity::GetJSON()"), AutoId);
    bool withParticipants = true;
    // The sort comes first because the loop below numbers the places in list order. An ended race
    // with complete results goes by position whatever its mode, so a points heat is published with
    // its drivers then, while before that its participants array stays empty.
    if (IsInEndState() && HaveAllParticipantResult())
        ParticiPantOrderPosition();
    else if (m_WhoToCalculateResult == QLatin1String("BestLap"))
        ParticiPantOrderQualify();
    else if (m_WhoToCalculateResult == QLatin1String("NumberOfLaps"))
        ParticiPantOrderLapResult();
    else if (m_WhoToCalculateResult == QLatin1String("Position"))
        ParticiPantOrderPosition();
    else if (m_WhoToCalculateResult == QLatin1String("DiffTime"))
        ParticiPantOrderDiffTime();
    else
        withParticipants = false; // points and herring-bone standings are not published live

    std::stringstream out;
    Head(out, *this);
    out << "\"id\": " << AutoId << ",";
    out << "\"heatname\": " << JSONQuoted(name) << ",";
    out << "\"competionname\": " << Text(m_Company) << ",";
    out << "\"laps\": " << GetLeaderLap() << ",";
    out << "\"raceseconds\": " << GetRaceSeconds() << ",";
    out << "\"raceseconds_countdown\": " << GetRaceSecondsCountDown() << ",";
    out << "\"status\": " << Text(m_Status) << ",";
    out << "\"calcresult\": " << Text(m_WhoToCalculateResult) << ",";
    out << "\"whotofinish\": " << Text(m_WhoToFinish) << ",";
    out << "\"whentofinish\": " << Text(m_WhenToFinish) << ",";
    // The map is ordered by lap id, so this is the time of the lap with the highest id. An empty
    // map has no last element to read and gives 0.
    out << "\"lastptime\": "
        << (m_PassingMap.empty() ? int64_t(0) : m_PassingMap.rbegin()->second->realTime.GetSeconds()) << ",";
    out << "\"maxedited\": " << maxedited << ",";
    out << "\"start\": " << m_Start.GetSeconds() << ",";
    out << "\"stop\": " << m_Stop.GetSeconds() << ",";
    out << "\"participants\":  [";
    if (withParticipants) {
        const auto show = static_cast<ShowLaptime>(GetIntValueFromGeneralSettings(16, nullptr));
        // The leader is passed along with each row and also stands in as its own predecessor,
        // since nothing precedes the first element. The successor passed with the last row may be
        // the end of the list or an inactive driver.
        const ParticiPantIterator first = m_Participants.begin();
        int place = 1;
        // The walk stops at the first inactive driver and leaves out everyone behind, so an
        // ordering used above has to keep the active drivers in front.
        for (ParticiPantIterator it = first; it != m_Participants.end() && (*it)->GetActive();
             ++it, ++place) {
            if (it != first)
                out << ",";
            (*it)->GetJSON(out, place, show, first, it == first ? first : it - 1, it + 1);
        }
    }
    out << "]}}";
    const std::string text = out.str();
    Trace(QString::fromStdString(text), AutoId);
    return text;
}

std::string Activity::GetJSONAllLaps(int maxedited) {
    std::stringstream out;
    Head(out, *this);
    out << "\"extra_path\": \"laps_\",";
    out << "\"id\": " << AutoId << ",";
    out << "\"maxedited\": " << maxedited << ",";
    out << "\"participants\":  [";
    // Unlike GetJSON this neither sorts nor tests for active, so inactive drivers are written too.
    for (auto it = m_Participants.begin(); it != m_Participants.end(); ++it) {
        if (it != m_Participants.begin())
            out << ",";
        (*it)->GetJSONAllLaps(out);
    }
    out << "]}}";
    const std::string text = out.str();
    Trace(QStringLiteral("Activity::GetJSONAllLaps()"), AutoId);
    Trace(QString::fromStdString(text), AutoId);
    return text;
}
