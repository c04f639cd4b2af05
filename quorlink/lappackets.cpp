/*
 * Builds the XML packets for the timing programs and recognises the reset request they may send.
 * Both builders start from the same document, append children to its root in a fixed order and
 * print it to a string; the check goes the other way, parsing a packet and comparing the root's
 * leading text.
 */
#include "quorlink/lappackets.h"

#include "keldra/util/xmltext.h"

#include <cstring>
#include <tinyxml.h>

namespace {
// The document every packet starts from: declaration, "root" and its text "ZENDOR".
TiXmlElement* StartDocument(TiXmlDocument& document) {
    // LinkEndChild hands each node to its parent, so nothing here is deleted by hand, and the
    // returned root lives only as long as the caller's document.
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("root");
    document.LinkEndChild(root);
    root->LinkEndChild(new TiXmlText("ZENDOR"));
    return root;
}

void AddElement(TiXmlElement* root, const char* name, const std::string& value) {
    auto* element = new TiXmlElement(name);
    // The value goes in raw: TinyXML escapes characters such as & and < when it prints.
    element->LinkEndChild(new TiXmlText(value));
    root->LinkEndChild(element);
}

std::string Print(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    printer.SetIndent("\t");
    document.Accept(&printer);
    return printer.Str();
}
} // namespace

std::string BuildGreetingPacket(const QString& databaseName) {
    TiXmlDocument document;
    TiXmlElement* root = StartDocument(document);
    AddElement(root, "DBN", databaseName.toStdString());
    return Print(document);
}

std::string BuildLapPacket(const QString& databaseName, const LapPacketData& lap) {
    TiXmlDocument document;
    TiXmlElement* root = StartDocument(document);
    AddElement(root, "DBN", databaseName.toStdString());
    AddElement(root, "LapAutoId", std::to_string(lap.lapAutoId));
    AddElement(root, "LapRealTime", lap.realTime.GetAsString().toStdString());
    AddElement(root, "LapTime", std::to_string(lap.lapTime));
    AddElement(root, "LapPassingTime", std::to_string(lap.passingTime));
    // A lap without heat keeps the element with empty text, so each lap packet has the same
    // elements.
    AddElement(root, "ActivityAutoId",
               lap.activityAutoId ? std::to_string(*lap.activityAutoId) : std::string());
    AddElement(root, "ParticipantAutoId", lap.participantAutoId.toStdString());
    AddElement(root, "edited", lap.edited.GetAsString().toStdString());
    AddElement(root, "status", std::to_string(lap.status));
    AddElement(root, "hit", std::to_string(lap.hits));
    AddElement(root, "strength", std::to_string(lap.strength));
    AddElement(root, "transponder", std::to_string(lap.transponder));
    return Print(document);
}

bool IsResetRequest(const std::string& packet) {
    TiXmlDocument document;
    if (!ParseXmlText(document, packet))
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    if (!root || !root->FirstChild())
        return false;
    // ToText gives null when the first child is an element or a comment, so only a leading text
    // node can match.
    const TiXmlText* text = root->FirstChild()->ToText();
    return text && std::strcmp(text->Value(), "RESETPASSSINGS") == 0;
}
