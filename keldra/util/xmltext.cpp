#include "keldra/util/xmltext.h"

#include <QFile>
#include <tinyxml.h>

namespace {
// The longest UTF-8 character: a step from its first byte at the text's end lands on a NUL.
constexpr size_t kPadding = 4;
} // namespace

std::string PaddedXmlText(std::string_view text) {
    std::string padded(text);
    padded.append(kPadding, '\0');
    return padded;
}

bool ParseXmlText(TiXmlDocument& document, std::string_view text) {
    const std::string padded = PaddedXmlText(text);
    document.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !document.Error();
}

bool LoadXmlFile(TiXmlDocument& document, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    QByteArray bytes = file.readAll();
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    return ParseXmlText(document, std::string_view(bytes.constData(), size_t(bytes.size())));
}
