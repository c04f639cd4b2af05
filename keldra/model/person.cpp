/*
 * Keeps a person's copies complete and its numbered texts within bounds, so a new field must be
 * added to both copy members.
 */
#include "keldra/model/person.h"

Person::Person(int autoId, const QString& name) : TableItem(autoId, name, QStringLiteral("PERSON")) {}

Person::Person(const Person& o)
    : TableItem(o), lastName(o.lastName), secondName(o.secondName), flag(o.flag), m_Texts(o.m_Texts) {}

Person::~Person() = default;

Person& Person::operator=(const Person& o) {
    TableItem::operator=(o);
    lastName = o.lastName;
    secondName = o.secondName;
    flag = o.flag;
    m_Texts = o.m_Texts;
    return *this;
}

// The static text outlives the call, so the returned reference stays valid for a number out of
// range.
const std::string& Person::GetText(int n) const {
    static const std::string empty;
    return n >= 1 && n <= TextCount ? m_Texts[n - 1] : empty;
}

// A number out of range is dropped silently.
void Person::SetText(int n, const std::string& value) {
    if (n >= 1 && n <= TextCount)
        m_Texts[n - 1] = value;
}
