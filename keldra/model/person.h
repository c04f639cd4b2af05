#pragma once

#include "keldra/model/tableitem.h"

#include <array>
#include <string>

// A row of PERSON; the base's name is the first name.
class Person : public TableItem {
public:
    // Positions of the eleven texts (1-based as the timing program numbers them).
    enum Text { Country = 2, LicensClass = 3, Team = 4, Club = 6 };
    static constexpr int TextCount = 11;

    explicit Person(int autoId = 0, const QString& name = QString());
    // Copies every field; the copy starts unmarked.
    Person(const Person& o);
    ~Person() override;
    // Copies every field, the mark included.
    Person& operator=(const Person& o);

    // Text n, 1 to 11; an empty text outside that range.
    const std::string& GetText(int n) const;
    void SetText(int n, const std::string& value);

    std::string lastName;
    std::string secondName;
    bool flag = true;

private:
    std::array<std::string, TextCount> m_Texts;
};
