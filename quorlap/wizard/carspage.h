#pragma once

#include "quorlap/wizard/pagelogic.h"

#include <QStringList>

class CKalveroDB;

// The car groups of the register (trimmed, none empty), entry texts after "all groups".
QStringList CarGroups(CKalveroDB* db);

// Which cars take part and how many run in one heat.
class CarsPage : public PageLogic {
public:
    enum : int {
        PerHeat = 1058,
        PerHeatLabel = 1070,
        NoCars = 1159,
        Frame = 1101,
        List = 1192,
        Clear = 1193,
        All = 1194,
        Group = 1059,
        GroupLabel = 1071,
        NoTemplate = 1072 // says why there is nothing to choose when no template fits
    };
    explicit CarsPage(NewRaceData& data);
    int Caption() const override { return 462; }
    void Init() override;
    void Activate() override {}
    void OnShow() override;
    void Changed(int id) override;

private:
    void ReloadCars();
    void Fill();
    void Visibility();
    void TakeSelection();
    void UpdateButtons();
    bool m_HasGroups = false;
};
