#include "keldra/publish/registrationreplies.h"

#include <cstdint>

namespace {
// The program keeps service texts in Latin-1 without code point 0.
bool Kept(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            return false;
    return true;
}
} // namespace

// A reply of the online registration service, read as a list of races and as a list of persons.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    for (const ServiceActivity& a : ReadServiceActivities(reply))
        if (!Kept(a.name) || !Kept(a.updated))
            __builtin_trap();
    for (const ServicePerson& p : ReadServicePersons(reply))
        if (!Kept(p.alias) || !Kept(p.email) || !Kept(p.lastName) || !Kept(p.mobile) ||
            (p.sendEmail != 0 && p.sendEmail != 1))
            __builtin_trap();
    return 0;
}
