#pragma once

#include "quorlap/wizard/pagelogic.h"

// Pages of the stages of a race: training, the timed race's length, heats, qualifying,
// finals and the race's name. Each edits the description at once on every change.

class TrainingPage : public PageLogic {
public:
    enum : int {
        Rounds = 1189,
        Length = 1188,
        Unit = 1201,
        ChangeCar = 1190,
        Random = 1191,
        Frame = 1253,
        ByNumber = 1181,
        RandomCar = 1182,
        AtLine = 1183,
        LengthLabel = 1186,
        RoundsLabel = 330
    };
    explicit TrainingPage(NewRaceData& data);
    int Caption() const override { return 149; }
    void Init() override;
    void Activate() override;
    void OnShow() override;
    void Changed(int id) override;

private:
    void Refresh();
};

class LengthPage : public PageLogic {
public:
    enum : int { Length = 1049, Label = 1066 };
    explicit LengthPage(NewRaceData& data);
    int Caption() const override { return 118; }
    void Init() override;
    void Activate() override;
    void Changed(int id) override;
};

class HeatPage : public PageLogic {
public:
    enum : int {
        Length = 1050,
        Unit = 1201,
        Rounds = 1059,
        ResultMode = 1242,
        ByNumber = 1250,
        RandomCar = 1251,
        RuleNew = 1181,
        RuleQualifying = 1220,
        RuleMeetAll = 1185,
        PointStartPos = 1182,
        PointBestTime = 1183,
        Point = 1184,
        BestLap = 1187,
        OrderParticipants = 1352,
        LengthLabel = 1071,
        ResultLabel = 1072,
        RuleLabel = 1073,
        RuleFrame = 1254,
        PointsFrame = 1255,
        OrderFrame = 1253
    };
    explicit HeatPage(NewRaceData& data);
    int Caption() const override { return 147; }
    void Init() override;
    void Activate() override;
    void OnShow() override;
    void Changed(int id) override;
    // Whether everybody can meet everybody: 3 to 6 half-heats of at least two drivers.
    static bool MeetAllPossible(int drivers, int perHeat);

private:
    void Refresh();
};

class QualifyPage : public PageLogic {
public:
    enum : int {
        Length = 1050,
        Rounds = 1059,
        Unit = 1201,
        ResultMode = 1243,
        ChangeCar = 1159,
        Random = 1160,
        ByNumber = 1181,
        RandomCar = 1182,
        AtLine = 1183,
        Frame = 1253,
        LengthLabel = 1071,
        RoundsLabel = 1073,
        ResultLabel = 1244
    };
    explicit QualifyPage(NewRaceData& data);
    int Caption() const override { return 150; }
    void Init() override;
    void Activate() override;
    void OnShow() override;
    void Changed(int id) override;

private:
    void Refresh();
};

class FinalsPage : public PageLogic {
public:
    enum : int {
        PerFinal = 1200,
        Promoted = 1176,
        BiggerFirst = 1159,
        ByNumber = 1181,
        RandomCar = 1182,
        NoCar = 1183,
        Frame = 1253,
        PerFinalLabel = 1102,
        PromotedLabel = 1101
    };
    struct Row {
        int length, frame, unit, result;
    };
    static const Row kRows[8];
    explicit FinalsPage(NewRaceData& data);
    int Caption() const override { return 170; }
    void Init() override;
    void Activate() override;
    void OnShow() override;
    void Changed(int id) override;

private:
    void FillPerFinal();
    void FillPromoted();
    void ShowRows();
};

class NamePage : public PageLogic {
public:
    enum : int {
        RaceName = 1045,
        SecondText = 1046,
        Date = 1268,
        Time = 1269,
        NameLabel = 1066,
        SecondLabel = 1065,
        DateLabel = 1068,
        TimeLabel = 1067
    };
    explicit NamePage(NewRaceData& data);
    int Caption() const override { return 110; }
    void Init() override;
    void Activate() override;
    void OnShow() override;
    void Changed(int id) override;
};
