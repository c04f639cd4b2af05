/*
 * Loads an XML document and copies the texts of its events into strings of their own, so the
 * result does not depend on the parsed document.
 */
#include "quorlap/wizard/eventfile.h"

#include "keldra/util/xmltext.h"

#include <tinyxml.h>

namespace {
// A missing element and an element without text both give an empty string.
QString TextOf(const TiXmlElement* event, const char* name) {
    const TiXmlElement* value = event->FirstChildElement(name);
    const char* text = value ? value->GetText() : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}
} // namespace

EventReading ReadEventFile(const QString& path) {
    EventReading r;
    TiXmlDocument document;
    if (!LoadXmlFile(document, path)) {
        r.error = QString::fromUtf8(document.ErrorDesc());
        return r;
    }
    r.read = true;
    // A file without an Events element still counts as read, with no events.
    if (const TiXmlElement* events = document.FirstChildElement("Events"))
        for (const TiXmlElement* e = events->FirstChildElement("Event"); e;
             e = e->NextSiblingElement("Event"))
            r.events.push_back({TextOf(e, "EventName"), TextOf(e, "EventDate"), TextOf(e, "Class")});
    return r;
}
