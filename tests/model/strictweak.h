/*
 * Offers one check for the tests of orderings, which works on any comparison over a list of items.
 */
#pragma once

#include <gtest/gtest.h>
#include <vector>

// Checks the axioms of a strict weak ordering over every pair and triple of items:
// irreflexive, asymmetric, transitive, and equivalence transitive.
template <class T, class Less>
inline void ExpectStrictWeakOrder(const std::vector<T>& items, Less less, const char* name) {
    const size_t n = items.size();
    // Two items are equivalent when neither goes before the other.
    auto equivalent = [&](size_t a, size_t b) {
        return !less(items[a], items[b]) && !less(items[b], items[a]);
    };
    for (size_t a = 0; a < n; ++a) {
        // The ASSERT macros leave the function at the first broken rule, which is why it returns
        // void; the caller carries on.
        ASSERT_FALSE(less(items[a], items[a])) << name << " irreflexive at " << a;
        for (size_t b = 0; b < n; ++b) {
            if (less(items[a], items[b])) {
                ASSERT_FALSE(less(items[b], items[a])) << name << " asymmetric " << a << "," << b;
            }
            // The work grows with the cube of the list: 14 items already make 2744 triples.
            for (size_t c = 0; c < n; ++c) {
                if (less(items[a], items[b]) && less(items[b], items[c])) {
                    ASSERT_TRUE(less(items[a], items[c]))
                        << name << " transitive " << a << "," << b << "," << c;
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    ASSERT_TRUE(equivalent(a, c)) << name << " equivalence " << a << "," << b << "," << c;
                }
            }
        }
    }
}
