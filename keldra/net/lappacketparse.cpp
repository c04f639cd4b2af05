/*
 * Turns the XML text of one packet into a Lap and two ids. The child elements are first collected
 * as text, and a Lap is created only when the required ones are there. A missing element, an empty
 * required text or an unreadable time gives null and leaves both id outputs untouched. Values are
 * picked by their position in one table of names, so the table and the reads below it must change
 * together.
 */
#include "keldra/net/lappacketparse.h"

#include "keldra/model/lap.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/xmltext.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <tinyxml.h>

namespace {
// The text of a child element; false when the element is missing.
bool ChildText(const TiXmlElement* root, const char* name, std::string& text) {
    const TiXmlElement* element = root->FirstChildElement(name);
    if (!element)
        return false;
    // GetText gives null for an element without text, which a std::string cannot take. Such an
    // element counts as present but empty.
    const char* value = element->GetText();
    text = value ? value : "";
    return true;
}

bool ReadTime(const std::string& text, const char* parameter, MiCDateTime& time) {
    if (time.SetAsDateTime(QString::fromStdString(text), MiCDateTime::DateAndTime))
        return true;
    KELDRA_TRACE(QStringLiteral("Parameter root:%1 =%2 is invalid")
                     .arg(QLatin1String(parameter), QString::fromStdString(text)));
    return false;
}
} // namespace

Lap* ParseLapPacketText(const std::string& packet, int& activityId, int& participantId) {
    TiXmlDocument document;
    const TiXmlElement* root = ParseXmlText(document, packet) ? document.FirstChildElement() : nullptr;
    if (!root)
        return nullptr;
    static const char* const names[] = {
        "LapAutoId", "LapRealTime", "LapTime",     "LapPassingTime", "edited",           "status",
        "hit",       "strength",    "transponder", "ActivityAutoId", "ParticipantAutoId"};
    std::string texts[std::size(names)];
    // Positions 0 to 8 need text; the last two may be empty, and atoi then makes the id 0.
    for (size_t i = 0; i < std::size(names); ++i)
        // An unmatched passing names no activity or participant: it is freed later.
        if (!ChildText(root, names[i], texts[i]) || (i < 9 && texts[i].empty()))
            return nullptr;
    // Held by a unique_ptr so that the return after a bad time frees it.
    auto lap = std::make_unique<Lap>(std::atoi(texts[0].c_str()));
    if (!ReadTime(texts[1], "lapRealTime", lap->realTime) || !ReadTime(texts[4], "edited", lap->edited))
        return nullptr;
    lap->lapTime = std::atoi(texts[2].c_str());
    lap->passingTime = std::strtoll(texts[3].c_str(), nullptr, 10);
    lap->status = std::atoi(texts[5].c_str());
    lap->hit = std::atoi(texts[6].c_str());
    lap->strength = std::atoi(texts[7].c_str());
    // Read as unsigned: 3000000000 fits uint32_t but lies above the int limit of 2147483647.
    lap->transponder = static_cast<uint32_t>(std::strtoul(texts[8].c_str(), nullptr, 10));
    activityId = std::atoi(texts[9].c_str());
    participantId = std::atoi(texts[10].c_str());
    return lap.release();
}
