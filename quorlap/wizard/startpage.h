#pragma once

#include "quorlap/wizard/pagelogic.h"

#include <vector>

// The pages a wizard can show after its start page.
enum class WizPage {
    Start,
    Name,
    Participants,
    Cars,
    Training,
    Length,
    Heats,
    Qualifying,
    Finals,
    ImportFile,
    Event
};

// The pages after the start page for a race type of the rental or the racing wizard.
std::vector<WizPage> PagesForRaceType(bool racing, int raceType);

// The start page of either wizard: drop-ins, the timed race, templates, "heat under" and
// an empty race. Every choice sets the race type, reads the template's values and hands
// the sheet its new page list.
class StartPage : public PageLogic {
public:
    // Control ids of the page.
    enum : int {
        FirstKind7 = 2999, // 2999-3010
        FirstKind6 = 3011, // 3011-3022
        FirstKind1 = 3023, // 3023-3034
        ButtonsPerKind = 12,
        Timed = 1043,
        DropIn1 = 1139,
        DropIn2 = 1140,
        DropIn3 = 1047,
        Named1 = 1214,
        Named2 = 1040,
        Named3 = 1211,
        HeatUnder = 1213,
        Empty = 1212,
        Group7 = 9292,
        Group6 = 9293,
        Group1 = 9294,
    };

    StartPage(NewRaceData& data, bool racing);
    int Caption() const override { return 115; }
    void Init() override;
    void Activate() override;
    void Changed(int id) override;

    // The sheet's new page list after a choice.
    std::function<void(const std::vector<WizPage>&)> onPages;

private:
    void FillTemplateButtons();
    void ChooseTemplate(int id, int kind);
    void ChooseDropIn(int kind, bool named);
    void Choose(int raceType, int buttons);
    // A race from an imported driver file (fromFile) or from the event file.
    void ChooseImport(bool fromFile);
    // The next running number of a top-level race called name on the race's day.
    QString NextNumber(const QString& name) const;
    bool m_Racing;
};
