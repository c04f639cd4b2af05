/*
 * Converts point lists between comma-separated text and vectors of int. The Rule members pass
 * their two lists through the same pair of functions, so both follow one format. Reading never
 * fails: a piece without a leading number counts as 0, and so keeps its place in the list.
 */
#include "keldra/model/rule.h"

#include <climits>
#include <cstdint>

namespace {
// Leading decimal integer of a piece (blanks and a sign allowed), 0 without digits;
// out-of-range values stop at the int limits.
int LeadingInt(const std::string& piece) {
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '-' || piece[i] == '+'))
        negative = piece[i++] == '-';
    int64_t value = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        value = value * 10 + (piece[i] - '0');
        // Stopping one above INT_MAX leaves room for INT_MIN after negation and keeps the next
        // multiplication within 64 bits.
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Only a positive value can still be one too large here.
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}
} // namespace

Rule::Rule() = default;

std::string Rule::GetPointSeparated() const {
    return rule::GetSeparated(points);
}

std::string Rule::GetPriorityPointsSeparated() const {
    return rule::GetSeparated(priorityPoints);
}

void Rule::SetPoint(const std::string& text) {
    points = rule::GetPoint(text);
}

void Rule::SetPriorityPoint(const std::string& text) {
    priorityPoints = rule::GetPoint(text);
}

std::string rule::GetSeparated(const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

// Gives one value more than there are commas: "10,,6" becomes 10, 0, 6, and an empty text becomes
// a single 0.
std::vector<int> rule::GetPoint(const std::string& text) {
    std::vector<int> values;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        values.push_back(
            LeadingInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            return values;
        start = comma + 1;
    }
}
