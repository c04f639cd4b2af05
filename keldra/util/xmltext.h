#pragma once

#include <QString>
#include <string>
#include <string_view>

class TiXmlDocument;

// TinyXML steps over a whole UTF-8 character at once, also over the end of its text when the
// text ends inside one: text from a file or a peer reaches it with room to stop.
std::string PaddedXmlText(std::string_view text);

// Parses text as UTF-8 XML into document; false, with the document's error set, when it is not.
bool ParseXmlText(TiXmlDocument& document, std::string_view text);

// Reads the file as TiXmlDocument::LoadFile does (its line ends made "\n") and parses it as
// above; a file that cannot be opened sets the library's own error.
bool LoadXmlFile(TiXmlDocument& document, const QString& path);
