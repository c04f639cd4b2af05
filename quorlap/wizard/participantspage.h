#pragma once

#include "keldra/model/car.h"
#include "quorlap/wizard/pagelogic.h"

#include <memory>

namespace Kimo {
class RegAPI;
}

// An activity offered for the import of its drivers.
struct ImportEntry {
    enum Kind { Local = 0, Group = 1, Web = 2 };
    int id = 0;
    QString name;
    MiCDateTime time{0};
    int kind = Local;
};

// The drivers of the race: typed one at a time, or fetched from an earlier race, a group
// or an activity of the online registration service.
class ParticipantsPage : public PageLogic {
public:
    enum : int {
        Name = 1063,
        NameLabel = 1079,
        New = 1040,
        Delete = 1067,
        Change = 1039,
        Drivers = 1069,
        FreeCars = 1062,
        FreeCarsLabel = 1078,
        Group = 1064,
        GroupLabel = 1080,
        ImportFrame = 1238,
        Day = 1237,
        Internal = 1359,
        Online = 1220,
        Update = 1225,
        Activities = 1216,
        GetDrivers = 1217,
        Debug = 1038
    };
    explicit ParticipantsPage(NewRaceData& data);
    ~ParticipantsPage() override;
    int Caption() const override { return 116; }
    void Init() override;
    void Activate() override;
    void Changed(int id) override;
    bool Enter() override;
    bool Escape() override { return true; }

    // Makes the registration service's client; tests point it at a local server.
    std::function<std::unique_ptr<Kimo::RegAPI>()> regApi;
    // Told true while the page waits for the service, false after.
    std::function<void(bool)> onBusy;

    const std::vector<Car>& FreeCarList() const { return m_FreeCars; }
    const std::vector<ImportEntry>& Entries() const { return m_Entries; }

private:
    void LoadActivities();
    bool LoadOnline(const QString& day, std::vector<ImportEntry>& entries);
    void Import();
    void ImportOnline(int activityId);
    void AddTyped();
    void DeleteSelected();
    void FillDrivers();
    void FillFreeCars();
    void UpdateButtons();
    void ShowServiceFailure(const std::vector<std::string>& messages);
    bool Holds(int personId) const;
    std::unique_ptr<Kimo::RegAPI> MakeRegApi() const;
    std::vector<Car> m_FreeCars;
    std::vector<ImportEntry> m_Entries;
};
