/*
 * Turns raw decoder fields into numbers, times, addresses and displayable text. The strict readers
 * give nullopt for bad input so that a caller can drop the record, while LeadingInt makes do with
 * whatever digits lead the field. The functions keep no state between calls, and range checks come
 * before the arithmetic that could overflow.
 */
#include "quorlink/decoderprotocolfields.h"

#include "keldra/util/debuglog.h"

#include <limits>

namespace DecoderFields {

QList<QByteArray> SplitTabs(const QByteArray& line) {
    return line.split('\t');
}

QByteArray Field(const QList<QByteArray>& fields, int n) {
    return (n >= 1 && n <= fields.size()) ? fields[n - 1] : QByteArray();
}

std::optional<uint64_t> Hex(const QByteArray& field) {
    uint64_t value = 0;
    for (char c : field) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else {
            OutPutErrorToDebugFile(QStringLiteral("CommunicationError.txt"), QStringLiteral("ambstring"),
                                   __LINE__,
                                   QStringLiteral("----%1--- is notot valid Hex").arg(Printable(field)), 0);
            return std::nullopt;
        }
        // Tested before the shift, which would push the top four bits out. Leading zeros don't
        // count towards this limit.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | uint64_t(digit);
    }
    return value;
}

std::optional<uint64_t> StrictUnsigned(const QByteArray& field, uint64_t max) {
    const QByteArray t = field.trimmed();
    // The largest 64-bit value has 20 digits, so a longer field is refused unread, even if it is
    // padded with zeros.
    if (t.isEmpty() || t.size() > 20)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Asks whether value * 10 + digit would pass max without computing it. With max 255 and
        // value 25, digit 5 gives a limit of 25 and passes, while digit 6 gives 24 and is refused.
        // max must be at least 9, as the subtraction is unsigned.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

int64_t LeadingInt(const QByteArray& field) {
    int i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        const int digit = field[i] - '0';
        // Once at the limit the value stays there for all further digits. Its negative also fits,
        // so the sign can be applied at the end.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<int64_t> SecondsAsMilliseconds(const QByteArray& field) {
    const QByteArray t = field.trimmed();
    const int point = t.indexOf('.');
    const QByteArray whole = point < 0 ? t : t.left(point);
    QByteArray fraction = point < 0 ? QByteArray() : t.mid(point + 1);
    // At most 15 whole digits keep the product with 1000 inside 64 bits. ".5" is refused for its
    // empty whole part, but "12." is taken as 12000.
    if (whole.isEmpty() || whole.size() > 15 || fraction.contains('.'))
        return std::nullopt;
    for (char c : whole + fraction)
        if (c < '0' || c > '9')
            return std::nullopt;
    // More than three decimals would make the value ten or more times too large.
    fraction = fraction.left(3).leftJustified(3, '0');
    return whole.toLongLong() * 1000 + fraction.toLongLong();
}

std::optional<QString> Address(const QList<QByteArray>& groups) {
    if (groups.size() != 4)
        return std::nullopt;
    QStringList parts;
    for (const QByteArray& g : groups) {
        const QByteArray t = g.trimmed();
        if (t.size() > 3)
            return std::nullopt;
        const auto value = StrictUnsigned(t, 255);
        if (!value)
            return std::nullopt;
        // Written from the number, so a padded group such as "010" comes out as "10".
        parts << QString::number(*value);
    }
    return parts.join('.');
}

QString Printable(const QByteArray& text, int maxLength) {
    QString out;
    int i = 0;
    // The limit is checked before each byte, so a four-character escape may run a little past
    // maxLength, and "..." is added after that.
    for (; i < text.size() && out.size() < maxLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += QChar(c);
        else if (c == '\\')
            out += QStringLiteral("\\\\");
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QChar('0'));
    }
    if (i < text.size())
        out += QStringLiteral("...");
    return out;
}

QString MessageText(const QByteArray& text) {
    // Latin-1 maps each byte to one character, so bytes above 0x7F stay as letters or signs; only
    // the control characters that could break up a message are replaced.
    QString out = QString::fromLatin1(text);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar('?');
    return out;
}

} // namespace DecoderFields
