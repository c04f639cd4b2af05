#pragma once

#include "quorlap/wizard/pagelogic.h"

// The racing wizard's page that reads a driver file into the description and checks it.
class ImportFilePage : public PageLogic {
public:
    enum : int { ChooseFile = 1038, Read = 1340, FileLabel = 1344 };
    static constexpr const char* DefaultFile = "IMPORT_DRIVER.txt";
    static constexpr const char* Filter = "Import format(IMPORT_DRIVER.txt)|IMPORT_DRIVER.txt|"
                                          "Textfilsformat(*.txt)|*.txt||";

    explicit ImportFilePage(NewRaceData& data);
    int Caption() const override { return 613; }
    void Init() override;
    void Activate() override;
    void Changed(int id) override;

    // The file the chooser starts at: the stored path, else the installation's path.
    QString StartFile() const;

private:
    void OnChooseFile();
    void OnRead();
};

// The racing wizard's page that reads the event file and checks the drivers present.
class EventPage : public PageLogic {
public:
    enum : int { Read = 1340, Source = 1339 };
    static constexpr const char* EventFile = "export.xml";

    explicit EventPage(NewRaceData& data);
    int Caption() const override { return 612; }
    void Init() override;
    void Activate() override;
    void Changed(int id) override;
};

// After a reading: Back and Finish when the drivers pass the check, no button otherwise.
int ButtonsAfterCheck(NewRaceData& data);
