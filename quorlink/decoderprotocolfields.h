#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// Reading the fields of decoder records. Decoder text is untrusted: every reader copes with
// missing, short and binary fields.
namespace DecoderFields {

// Tab-separated fields; Field(fields, n) is 1-based and empty when the line is shorter.
QList<QByteArray> SplitTabs(const QByteArray& line);
QByteArray Field(const QList<QByteArray>& fields, int n);

// Upper-case hex digits only; an empty field is 0. Any other character gives nullopt and
// writes the decoder's "not valid Hex" line to the communication error log.
std::optional<uint64_t> Hex(const QByteArray& field);

// The whole field (blanks around it allowed) as an unsigned decimal that fits max.
std::optional<uint64_t> StrictUnsigned(const QByteArray& field, uint64_t max);

// The leading decimal number of the field, as the C library's atoi-style readers take it
// (an optional sign, then digits; 0 when there are none). Saturates instead of overflowing.
int64_t LeadingInt(const QByteArray& field);

// Decimal seconds ("3045.2", "12", "0.25") as milliseconds; digits past the third decimal are
// dropped. nullopt for anything that is not such a number.
std::optional<int64_t> SecondsAsMilliseconds(const QByteArray& field);

// Four groups of 1-3 digits, each at most 255, written back in plain decimal ("192.168.1.10").
std::optional<QString> Address(const QList<QByteArray>& groups);

// Decoder text as a log or the log view may show it: printable ASCII kept, everything else as \xNN.
QString Printable(const QByteArray& text, int maxLength = 200);

// Like Printable, but for texts joined into a message: control characters become '?'.
QString MessageText(const QByteArray& text);

} // namespace DecoderFields
