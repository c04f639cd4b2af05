#pragma once

#include <QString>
#include <string>

// A text of the registration service (UTF-8) as the program keeps it: characters up to
// U+00FF as they are; a truncated or invalid sequence, a stray continuation byte, code
// point 0 and anything above U+00FF each become "_".
QString ServiceText(const std::string& utf8);
