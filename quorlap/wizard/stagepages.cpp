#include "quorlap/wizard/stagepages.h"

#include "keldra/model/resultmodes.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"
#include "quorlap/wizard/wizardtext.h"

#include <QDateTime>

namespace {
using K = ControlState;
const char* const kHeatLetters = "ABCDEFGHIJKLMSOP";

void FillUnit(ControlState& combo, int lapText, const QString& unit, bool lapUnlessTime) {
    combo.entries = QStringList{WizText(lapText), WizText(111)};
    const bool lap = lapUnlessTime ? unit != QLatin1String("Time") : unit == QLatin1String("Lap");
    combo.selected = lap ? 0 : 1;
}

QString UnitOf(const ControlState& combo) {
    return combo.selected == 0 ? QStringLiteral("Lap") : QStringLiteral("Time");
}

void FillNumbers(ControlState& combo, const QStringList& entries, int& value, int fallback) {
    combo.entries = entries;
    combo.selected = SelectNumber(entries, value, fallback);
}

int NumberOf(const ControlState& combo, int keep) {
    if (combo.selected < 0 || combo.selected >= combo.entries.size())
        return keep;
    return combo.entries[combo.selected].toInt();
}

void FillModes(ControlState& combo, bool withLaps, const QString& mode, int laps) {
    combo.entries = ResultModes::Texts(withLaps, nullptr);
    combo.selected = ResultModes::ToIndex(mode, laps, withLaps, nullptr);
}

void ReadMode(const ControlState& combo, bool withLaps, QString& mode, int& laps) {
    if (combo.selected >= 0)
        ResultModes::FromIndex(combo.selected, mode, laps, withLaps, nullptr);
}

int64_t LocalSeconds(const QDate& date, const QTime& time) {
    return QDateTime(date, QTime(time.hour(), time.minute(), time.second())).toSecsSinceEpoch();
}

QDateTime Local(const MiCDateTime& t) {
    return QDateTime::fromSecsSinceEpoch(t.GetSeconds());
}
} // namespace

// ---- Training

TrainingPage::TrainingPage(NewRaceData& data) : PageLogic(data) {
    Add(RoundsLabel, K::Label);
    Add(Rounds, K::Combo);
    Add(LengthLabel, K::Label);
    Add(Length, K::Combo);
    Add(Unit, K::Combo);
    Add(ChangeCar, K::Check);
    Add(Random, K::Check);
    AddStartOrder();
    Columns({OrderFrameId});
}

void TrainingPage::Init() {
    NewRaceData& d = m_Data;
    C(LengthLabel).text = WizText(329);
    C(RoundsLabel).text = WizText(330);
    C(ChangeCar).text = WizText(321);
    C(ChangeCar).checked = d.trainingChangeCar;
    C(Random).text = WizText(814);
    C(Random).checked = d.trainingRandom;
    const bool named = d.raceType == 8;
    if (named)
        d.trainingRounds = 1;
    FillNumbers(C(Rounds), NumberRange(named ? 1 : 0, 9), d.trainingRounds, 0);
    QStringList lengths = NumberRange(1, 15) + NumberRange(20, 95, 5);
    if (named) {
        // A drop-in keeps its kind's length, listed or not; the combo is hidden then.
        C(Length).entries = lengths;
        C(Length).selected = static_cast<int>(lengths.indexOf(QString::number(d.trainingLength)));
    } else {
        FillNumbers(C(Length), lengths, d.trainingLength, 2);
    }
    FillUnit(C(Unit), 146, d.trainingUnit, false);
    CaptionStartOrder();
}

void TrainingPage::Activate() {
    SetButtons(WizButton::Back | (m_Data.raceType == 8 ? WizButton::Finish : WizButton::Next));
}

void TrainingPage::OnShow() {
    Refresh();
    CheckStartOrder(m_Data.trainingStartOrder);
}

void TrainingPage::Refresh() {
    const NewRaceData& d = m_Data;
    Show(ChangeCar, !d.trainingRandom && d.trainingRounds >= 2);
    const bool noLength = d.trainingRounds == 0 || d.raceType == 8;
    ShowAll({LengthLabel, Unit, Length}, !noLength);
    ShowStartOrder(!(d.trainingRounds == 0 || d.trainingStartOrder == 2));
}

void TrainingPage::Changed(int id) {
    NewRaceData& d = m_Data;
    if (StartOrderClicked(id, d.trainingStartOrder))
        return;
    switch (id) {
    case Rounds:
        d.trainingRounds = NumberOf(C(Rounds), d.trainingRounds);
        Refresh();
        break;
    case Length:
        d.trainingLength = NumberOf(C(Length), d.trainingLength);
        break;
    case ChangeCar:
        d.trainingChangeCar = C(ChangeCar).checked;
        break;
    case Random:
        d.trainingRandom = C(Random).checked;
        Refresh();
        break;
    case Unit:
        d.trainingUnit = UnitOf(C(Unit));
        break;
    default:
        break;
    }
}

// ---- Timed race length

LengthPage::LengthPage(NewRaceData& data) : PageLogic(data) {
    Add(Label, K::Label);
    Add(Length, K::Combo);
}

void LengthPage::Init() {
    C(Label).text = WizText(111);
    FillNumbers(C(Length), NumberRange(30, 120, 5) + NumberRange(180, 600, 60), m_Data.timedRaceLength, 5);
}

void LengthPage::Activate() {
    SetButtons(WizButton::Back | WizButton::Finish);
}

void LengthPage::Changed(int id) {
    if (id == Length)
        m_Data.timedRaceLength = NumberOf(C(Length), m_Data.timedRaceLength);
}

// ---- Heats

HeatPage::HeatPage(NewRaceData& data) : PageLogic(data) {
    Add(LengthLabel, K::Label);
    Add(Length, K::Combo);
    Add(Unit, K::Combo);
    Add(Rounds, K::Combo);
    Add(ResultLabel, K::Label);
    Add(ResultMode, K::Combo);
    Add(RuleFrame, K::Frame);
    Add(RuleNew, K::Radio);
    Add(RuleQualifying, K::Radio);
    Add(RuleMeetAll, K::Radio);
    Add(RuleLabel, K::Label);
    Add(OrderFrame, K::Frame);
    Add(ByNumber, K::Radio);
    Add(RandomCar, K::Radio);
    Add(PointsFrame, K::Frame);
    Add(PointStartPos, K::Radio);
    Add(PointBestTime, K::Radio);
    Add(Point, K::Radio);
    Add(BestLap, K::Radio);
    Add(OrderParticipants, K::Check);
    Columns({RuleFrame, PointsFrame});
}

bool HeatPage::MeetAllPossible(int drivers, int perHeat) {
    if (perHeat < 2 || drivers <= perHeat)
        return false;
    const int halfHeats = CeilDiv(perHeat % 2 ? drivers - 1 : drivers, perHeat / 2);
    return halfHeats >= 3 && halfHeats <= 6;
}

void HeatPage::Init() {
    NewRaceData& d = m_Data;
    C(LengthLabel).text = WizText(120);
    FillNumbers(C(Length), NumberRange(1, 25) + NumberRange(25, 100, 5), d.heatLength, 0);
    FillNumbers(C(Rounds), d.raceType == 1 ? QStringList{"2", "3"} : NumberRange(1, 9), d.heatRounds, 1);
    FillUnit(C(Unit), 146, d.heatUnit, false);
    C(RuleQualifying).text = WizText(370);
    C(RuleNew).text = WizText(371);
    C(RuleFrame).text = WizText(153);
    C(PointsFrame).text = WizText(434);
    C(ResultLabel).text = WizText(352);
    C(OrderFrame).text = WizText(392);
    C(ByNumber).text = WizText(391);
    C(RandomCar).text = WizText(388);
    C(OrderParticipants).text = WizText(824);
    C(PointStartPos).text = WizText(582);
    C(PointBestTime).text = WizText(583);
    C(Point).text = WizText(801);
    C(BestLap).text = WizText(135);
    FillModes(C(ResultMode), true, d.heatResultMode, d.heatBestLapCount);
    if (d.raceType == 1)
        d.heatPointsRule = QStringLiteral("PointRandom");
}

void HeatPage::Activate() {
    SetButtons(WizButton::Back | WizButton::Next);
}

void HeatPage::OnShow() {
    NewRaceData& d = m_Data;
    C(Length).selected = SelectNumber(C(Length).entries, d.heatLength, 0);
    Pick(d.heatStartOrder == 1 ? RandomCar : ByNumber, {ByNumber, RandomCar});
    C(OrderParticipants).checked = d.orderParticipants;
    Refresh();
}

void HeatPage::Refresh() {
    NewRaceData& d = m_Data;
    ShowAll({ByNumber, RandomCar, OrderFrame}, d.heatStartOrder != 2);
    if (d.heatRounds < 2) {
        Show(RuleNew, false);
        ShowAll({RuleFrame, RuleQualifying, RuleMeetAll}, true);
    } else {
        ShowAll({RuleFrame, RuleNew, RuleQualifying, RuleMeetAll}, true);
    }
    if (d.raceType == 1) {
        ShowAll({OrderFrame, RuleFrame, PointsFrame, RuleNew, RuleMeetAll, RuleQualifying, ByNumber,
                 RandomCar, PointStartPos, PointBestTime, Point, BestLap},
                false);
        Show(OrderParticipants, true);
        C(RuleLabel).text = WizText(819);
        return;
    }
    const int n = d.RentalCount();
    const int h = d.participantsPerHeat > 0 ? CeilDiv(n, d.participantsPerHeat) : 0;
    QString meetAll = WizText(818);
    if (h < 16)
        meetAll += " " + QString::fromLatin1(kHeatLetters, h);
    C(RuleMeetAll).text = meetAll;
    const bool meetAllPossible = MeetAllPossible(n, d.participantsPerHeat);
    C(RuleMeetAll).enabled = meetAllPossible;
    int shown = RuleQualifying;
    if (d.heatStartPosRule == 0 && d.heatRounds >= 2)
        shown = RuleNew;
    else if (d.heatStartPosRule == 2 && meetAllPossible)
        shown = RuleMeetAll;
    Pick(shown, {RuleNew, RuleQualifying, RuleMeetAll});
    C(RuleLabel).text = WizText(shown == RuleMeetAll ? 466 : 819);
    // What is built is what the page shows.
    d.heatStartPosRule = shown == RuleNew ? 0 : shown == RuleMeetAll ? 2 : 1;
    const QString& rule = d.heatPointsRule;
    Pick(rule == "PointStartPos"   ? PointStartPos
         : rule == "PointBestTime" ? PointBestTime
         : rule == "BestLap"       ? BestLap
         : rule == "Point"         ? Point
                                   : 0,
         {PointStartPos, PointBestTime, Point, BestLap});
    Show(OrderParticipants, false);
}

void HeatPage::Changed(int id) {
    NewRaceData& d = m_Data;
    switch (id) {
    case Length:
        d.heatLength = NumberOf(C(Length), d.heatLength);
        break;
    case Unit:
        d.heatUnit = UnitOf(C(Unit));
        break;
    case ResultMode:
        ReadMode(C(ResultMode), true, d.heatResultMode, d.heatBestLapCount);
        break;
    case Rounds:
        d.heatRounds = NumberOf(C(Rounds), d.heatRounds);
        Refresh();
        break;
    case ByNumber:
    case RandomCar:
        Pick(id, {ByNumber, RandomCar});
        d.heatStartOrder = id == RandomCar ? 1 : 0;
        break;
    case RuleNew:
    case RuleQualifying:
    case RuleMeetAll:
        d.heatStartPosRule = id == RuleNew ? 0 : id == RuleQualifying ? 1 : 2;
        Refresh();
        break;
    case PointStartPos:
    case PointBestTime:
    case Point:
    case BestLap:
        d.heatPointsRule = id == PointStartPos   ? QStringLiteral("PointStartPos")
                           : id == PointBestTime ? QStringLiteral("PointBestTime")
                           : id == Point         ? QStringLiteral("Point")
                                                 : QStringLiteral("BestLap");
        if (id == BestLap)
            d.heatBestLapCount = 1;
        Pick(id, {PointStartPos, PointBestTime, Point, BestLap});
        break;
    case OrderParticipants:
        d.orderParticipants = C(OrderParticipants).checked;
        break;
    default:
        break;
    }
}

// ---- Qualifying

QualifyPage::QualifyPage(NewRaceData& data) : PageLogic(data) {
    Add(LengthLabel, K::Label);
    Add(Length, K::Combo);
    Add(Unit, K::Combo);
    Add(RoundsLabel, K::Label);
    Add(Rounds, K::Combo);
    Add(ResultLabel, K::Label);
    Add(ResultMode, K::Combo);
    Add(ChangeCar, K::Check);
    Add(Random, K::Check);
    AddStartOrder();
    Columns({OrderFrameId});
}

void QualifyPage::Init() {
    NewRaceData& d = m_Data;
    C(LengthLabel).text = WizText(119);
    C(RoundsLabel).text = WizText(151);
    C(ChangeCar).text = WizText(321);
    C(Random).text = WizText(814);
    C(ResultLabel).text = WizText(352);
    CaptionStartOrder();
    C(ChangeCar).checked = d.qualifyingChangeCar;
    C(Random).checked = d.qualifyingRandom;
    FillNumbers(C(Length), NumberRange(1, 15) + NumberRange(20, 95, 5), d.qualifyingLength, 0);
    FillNumbers(C(Rounds), NumberRange(1, 9), d.qualifyingRounds, 5);
    FillUnit(C(Unit), 146, d.qualifyingUnit, false);
    FillModes(C(ResultMode), false, d.qualifyingResultMode, d.qualifyingBestLapCount);
}

void QualifyPage::Activate() {
    SetButtons(WizButton::Back | WizButton::Next);
}

void QualifyPage::OnShow() {
    NewRaceData& d = m_Data;
    C(Length).selected = SelectNumber(C(Length).entries, d.qualifyingLength, 0);
    CheckStartOrder(d.qualifyingStartOrder);
    Refresh();
}

void QualifyPage::Refresh() {
    const NewRaceData& d = m_Data;
    Show(ChangeCar, !d.qualifyingRandom && d.qualifyingRounds >= 2);
    ShowStartOrder(d.qualifyingStartOrder != 2);
}

void QualifyPage::Changed(int id) {
    NewRaceData& d = m_Data;
    if (StartOrderClicked(id, d.qualifyingStartOrder))
        return;
    switch (id) {
    case Rounds:
        d.qualifyingRounds = NumberOf(C(Rounds), d.qualifyingRounds);
        Refresh();
        break;
    case Length:
        d.qualifyingLength = NumberOf(C(Length), d.qualifyingLength);
        break;
    case Unit:
        d.qualifyingUnit = UnitOf(C(Unit));
        break;
    case ResultMode:
        ReadMode(C(ResultMode), false, d.qualifyingResultMode, d.qualifyingBestLapCount);
        break;
    case ChangeCar:
        d.qualifyingChangeCar = C(ChangeCar).checked;
        break;
    case Random:
        d.qualifyingRandom = C(Random).checked;
        Refresh();
        break;
    default:
        break;
    }
}

// ---- Finals

const FinalsPage::Row FinalsPage::kRows[8] = {
    {1060, 1202, 1209, 1210}, {1052, 326, 1223, 1224},  {1053, 1203, 1211, 1212}, {1054, 1204, 1217, 1218},
    {1055, 1205, 1213, 1214}, {1056, 1206, 1219, 1220}, {1057, 1207, 1215, 1216}, {1061, 1208, 1221, 1222}};

FinalsPage::FinalsPage(NewRaceData& data) : PageLogic(data) {
    Add(PerFinalLabel, K::Label);
    Add(PerFinal, K::Combo);
    Add(PromotedLabel, K::Label);
    Add(Promoted, K::Combo);
    Add(BiggerFirst, K::Check);
    AddStartOrder();
    for (const Row& r : kRows) {
        Add(r.frame, K::Frame);
        Add(r.length, K::Combo);
        Add(r.unit, K::Combo);
        Add(r.result, K::Combo);
    }
    Columns({kRows[0].frame});
}

void FinalsPage::Init() {
    NewRaceData& d = m_Data;
    C(PerFinalLabel).text = WizText(359);
    C(PromotedLabel).text = WizText(319);
    C(BiggerFirst).text = WizText(422);
    CaptionStartOrder();
    static const char* const frames[] = {"A", "B", "C", "D", "E", "F", "G", "H,I,J..."};
    const QStringList lengths = NumberRange(0, 25) + NumberRange(30, 100, 5);
    for (size_t i = 0; i < 8 && i < d.finals.size(); ++i) {
        FinalDescription& f = d.finals[i];
        C(kRows[i].frame).text = QString::fromLatin1(frames[i]);
        FillNumbers(C(kRows[i].length), lengths, f.length, 5);
        FillModes(C(kRows[i].result), true, f.resultMode, f.bestLapCount);
        FillUnit(C(kRows[i].unit), 132, f.unit, true);
    }
    FillPromoted();
}

void FinalsPage::Activate() {
    SetButtons(WizButton::Back | WizButton::Finish);
}

void FinalsPage::FillPerFinal() {
    NewRaceData& d = m_Data;
    const size_t cars = d.finalsStartOrder == 2 ? d.availableCars.size() : d.selectedCars.size();
    ControlState& c = C(PerFinal);
    c.entries = NumberRange(2, static_cast<int>(cars));
    // Without two cars there is nothing to choose: the stored number stays.
    c.selected = c.entries.isEmpty() ? -1 : SelectNumber(c.entries, d.participantsPerFinal, 0);
}

void FinalsPage::FillPromoted() {
    NewRaceData& d = m_Data;
    FillNumbers(C(Promoted), NumberRange(0, d.participantsPerFinal / 2), d.promotedPerFinal, 1);
}

void FinalsPage::OnShow() {
    NewRaceData& d = m_Data;
    FillPerFinal();
    CheckStartOrder(d.finalsStartOrder);
    C(BiggerFirst).checked = d.biggerFinalsFirst != 0;
    FillPromoted();
    ShowRows();
}

void FinalsPage::ShowRows() {
    const NewRaceData& d = m_Data;
    const int f = d.GetNumberOfFinals();
    const int r = d.GetNumberOfReelFinals();
    for (int i = 0; i < 8; ++i) {
        const Row& row = kRows[i];
        const bool inUse = i < std::min(f, 8);
        const bool details = inUse && !(r < f && i >= r);
        const bool head = inUse && !(r < f && i > r);
        ShowAll({row.unit, row.result}, details);
        ShowAll({row.frame, row.length}, head);
    }
    ShowStartOrder(d.finalsStartOrder != 2);
}

void FinalsPage::Changed(int id) {
    NewRaceData& d = m_Data;
    if (StartOrderClicked(id, d.finalsStartOrder))
        return;
    for (size_t i = 0; i < 8 && i < d.finals.size(); ++i) {
        FinalDescription& f = d.finals[i];
        if (id == kRows[i].length) {
            f.length = NumberOf(C(id), f.length);
            return ShowRows();
        }
        if (id == kRows[i].unit) {
            f.unit = UnitOf(C(id));
            return;
        }
        if (id == kRows[i].result) {
            ReadMode(C(id), true, f.resultMode, f.bestLapCount);
            return;
        }
    }
    switch (id) {
    case PerFinal:
        d.participantsPerFinal = NumberOf(C(PerFinal), d.participantsPerFinal);
        FillPromoted();
        ShowRows();
        break;
    case Promoted:
        d.promotedPerFinal = NumberOf(C(Promoted), d.promotedPerFinal);
        ShowRows();
        break;
    case BiggerFirst:
        d.biggerFinalsFirst = C(BiggerFirst).checked ? 1 : 0;
        break;
    default:
        break;
    }
}

// ---- Name

NamePage::NamePage(NewRaceData& data) : PageLogic(data) {
    Add(NameLabel, K::Label);
    Add(RaceName, K::Edit);
    Add(SecondLabel, K::Label);
    Add(SecondText, K::Edit);
    Add(DateLabel, K::Label);
    Add(Date, K::Date);
    Add(TimeLabel, K::Label);
    Add(Time, K::Time);
}

void NamePage::Init() {
    NewRaceData& d = m_Data;
    C(NameLabel).text = WizText(131);
    C(SecondLabel).text = WizText(109);
    C(DateLabel).text = WizText(187);
    C(TimeLabel).text = WizText(404);
    ToFront(d.raceName.isEmpty() ? RaceName : SecondText);
    C(Date).enabled = true;
    if (d.raceType == 9 && d.HasChosenActivity()) {
        const QDateTime t = Local(d.raceTime);
        d.raceTime = MiCDateTime(LocalSeconds(Local(d.chosen.date).date(), t.time()));
        C(Date).enabled = false;
    }
}

void NamePage::Activate() {
    const int type = m_Data.raceType;
    SetButtons(WizButton::Back |
               (type == 5 || type == 9 || type == 10 ? WizButton::Finish : WizButton::Next));
}

void NamePage::OnShow() {
    const NewRaceData& d = m_Data;
    C(RaceName).enabled = d.raceType != 8;
    C(RaceName).text = d.raceName;
    C(SecondText).text = d.secondText;
    C(Date).value = d.raceTime;
    C(Time).value = d.raceTime;
}

void NamePage::Changed(int id) {
    NewRaceData& d = m_Data;
    switch (id) {
    case RaceName:
        d.raceName = C(RaceName).text;
        break;
    case SecondText:
        d.secondText = C(SecondText).text;
        break;
    case Date:
    case Time:
        d.raceTime = MiCDateTime(LocalSeconds(Local(C(Date).value).date(), Local(C(Time).value).time()));
        C(Date).value = d.raceTime;
        C(Time).value = d.raceTime;
        break;
    default:
        break;
    }
}
