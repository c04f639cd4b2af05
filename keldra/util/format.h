#pragma once

#include <QString>
#include <QStringList>
#include <string>

// How lap times are shown (general setting 16); stored and compared as numbers.
enum ShowLaptime : int {
    ShowLaptimeNone = 0,
    ShowLaptimeTime = 1,
    ShowLaptimeSpeed = 2,
    ShowLaptimeTimeAndSpeed = 3,
};

// "M:SS:mmm" from one minute on, "SS:mmm" below it, "--:---" for 0, "-" in front when negative.
QString TimeFormat(int milliseconds);
// The text's leading decimal number, formatted as above.
QString TimeFormat(const QString& milliseconds);
// km/h with two decimals ("48.00"), times count when count is not 0; "--,--" without length or time.
QString SpeedFormat(int lengthMetres, int milliseconds, int count);
// Throws TextException("Wrong eHowToShowLapTime") for ShowLaptimeNone; "Error" for unknown modes.
QString FormatLapTime(int milliseconds, ShowLaptime mode, int lengthMetres, int count);

// A JSON value: null for an empty text, otherwise a fully escaped string ("/" as "\/").
std::string MakeJSONstring(const std::string& text);
// The text as a JSON string, always quoted (also when empty) and fully escaped; a broken
// UTF-8 byte becomes U+FFFD.
std::string JSONQuoted(const std::string& text, bool escapeSolidus = false);
// The text percent-encoded as a value of a form body: every byte but A-Z, a-z, 0-9 and
// "-._~" as %XX.
std::string FormEncode(const std::string& text);

// Normalises a typed or imported person name: "anna-lena o'brien" -> "Anna-Lena Obrien".
void FixName(QString& name);
// False when the text holds a single or double quote.
bool CheckValidCharacter(const QString& text);

// The value of key in a "key=value,key=value," packet; throws TextException when the key
// or the comma after its value is missing.
QString GetValueFromPacket(const QString& packet, const QString& key);

// Scales width x height to fit the box keeping the aspect ratio; sizes <= 0 are left alone.
void StretchBltFitSize(int boxWidth, int boxHeight, int& width, int& height);

// Fills the printf-style placeholders (%d, %u, %ld, %s ..., "%%" for a percent sign) of a
// pattern from the language file with the argument texts in order. When the placeholders do
// not match the arguments, the pattern is shown as it stands followed by the arguments, so a
// translated text with a wrong placeholder never crashes or drops a value.
QString CheckedFormat(const QString& pattern, const QStringList& args);
