#pragma once

#include <string>

// The name of the carrier of id in a cache, or the class's empty text.
template <typename Map>
const std::string& CachedName(const Map& cache, unsigned int id, const std::string& notLoaded) {
    const auto found = cache.find(id);
    return found == cache.end() ? notLoaded : found->second.name;
}
