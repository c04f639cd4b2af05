#include "quorlap/wizard/startpage.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/wizardtext.h"

namespace {
using P = WizPage;
constexpr unsigned kLength[] = {1, 2, 19};
constexpr unsigned kText[] = {42, 43, 44};
constexpr int kDropIn[] = {StartPage::DropIn1, StartPage::DropIn2, StartPage::DropIn3};
constexpr int kNamed[] = {StartPage::Named1, StartPage::Named2, StartPage::Named3};

struct KindButtons {
    int kind;
    int first;
    int group;
    int caption;
};
constexpr KindButtons kKinds[] = {{7, StartPage::FirstKind7, StartPage::Group7, 292},
                                  {6, StartPage::FirstKind6, StartPage::Group6, 293},
                                  {1, StartPage::FirstKind1, StartPage::Group1, 294}};
} // namespace

std::vector<WizPage> PagesForRaceType(bool racing, int raceType) {
    if (racing) {
        switch (raceType) {
        case 1:
            return {P::Name, P::Training, P::Heats, P::Finals};
        case 7:
            return {P::Name, P::Training, P::Qualifying, P::Heats, P::Finals};
        case 11:
            return {P::Name, P::ImportFile};
        default:
            return {P::Name};
        }
    }
    switch (raceType) {
    case 1:
        return {P::Name, P::Participants, P::Cars, P::Training, P::Heats, P::Finals};
    case 3:
        return {P::Name, P::Participants, P::Cars, P::Training, P::Length};
    case 6:
        return {P::Name, P::Participants, P::Cars, P::Training, P::Qualifying, P::Finals};
    case 7:
        return {P::Name, P::Participants, P::Cars, P::Training, P::Qualifying, P::Heats, P::Finals};
    case 8:
        return {P::Name, P::Participants, P::Cars, P::Training};
    default:
        return {P::Name};
    }
}

StartPage::StartPage(NewRaceData& data, bool racing) : PageLogic(data), m_Racing(racing) {
    for (const KindButtons& k : kKinds) {
        Add(k.group, ControlState::Frame);
        for (int i = 0; i < ButtonsPerKind; ++i)
            Add(k.first + i, ControlState::Radio).visible = false;
    }
    for (int i = 0; i < 3; ++i)
        Add(kDropIn[i], ControlState::Radio);
    for (int i = 0; i < 3; ++i)
        Add(kNamed[i], ControlState::Radio);
    Add(Timed, ControlState::Radio);
    Add(HeatUnder, ControlState::Radio);
    Add(Empty, ControlState::Radio);
    Columns({Group6, Group1, DropIn1});
}

void StartPage::Init() {
    CKalveroDB* db = m_Data.GetDB();
    C(Timed).text = WizText(108);
    for (int i = 0; i < 3; ++i) {
        const QStringList args{GetValueFromGeneralSettings(kLength[i], db), QStringLiteral(" "),
                               GetValueFromGeneralSettings(kText[i], db)};
        C(kDropIn[i]).text = FormatChecked(WizText(295), args);
        C(kNamed[i]).text = FormatChecked(WizText(361), args);
    }
    C(Empty).text = WizText(113);
    if (m_Data.HasChosenActivity()) {
        C(HeatUnder).text = WizText(113) + " heat under " + m_Data.chosen.name;
        m_Data.Rental() = m_Data.chosen.drivers;
    } else {
        Show(HeatUnder, false);
    }
    FillTemplateButtons();
    for (const KindButtons& k : kKinds)
        C(k.group).text = WizText(k.caption);
    if (m_Racing) {
        // Pages of the racing start page that it does not act on, or that come with the
        // file import, stay out of the way.
        ShowAll({Named1, Named2, Named3, Timed, DropIn1, Group6}, false);
        for (int i = 0; i < ButtonsPerKind; ++i)
            Show(FirstKind6 + i, false);
        C(DropIn2).text = WizText(613);
        C(DropIn3).text = WizText(612);
        return;
    }
    C(DropIn1).checked = true;
    Changed(DropIn1);
}

void StartPage::FillTemplateButtons() {
    int used[3] = {0, 0, 0};
    CKalveroRecord rs(m_Data.GetDB());
    rs.Open(QStringLiteral("SELECT NAME,TYPEOF_TEMPLATE FROM DBA.RACETEMPLATE ORDER BY NAME"));
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString name;
        int kind = 0;
        rs.GetFieldValue(0, name);
        rs.GetFieldValue(1, kind);
        for (int k = 0; k < 3; ++k)
            if (kKinds[k].kind == kind && used[k] < ButtonsPerKind) {
                ControlState& button = C(kKinds[k].first + used[k]++);
                button.text = name;
                button.visible = true;
                button.plain = true;
            }
    }
}

void StartPage::Activate() {
    SetButtons(m_Data.raceType == 0 ? WizButton::None : WizButton::Next);
}

void StartPage::Changed(int id) {
    // The choices are one group however the page lays them out.
    if (Has(id) && C(id).kind == ControlState::Radio)
        for (int other : Order())
            if (C(other).kind == ControlState::Radio)
                C(other).checked = other == id;
    for (const KindButtons& k : kKinds)
        if (id >= k.first && id < k.first + ButtonsPerKind) {
            if (m_Racing && k.kind == 6)
                return;
            ChooseTemplate(id, k.kind);
            return;
        }
    if (m_Racing && (id == DropIn2 || id == DropIn3))
        return ChooseImport(id == DropIn2);
    for (int i = 0; i < 3; ++i) {
        if (id == kDropIn[i] && !m_Racing)
            return ChooseDropIn(i, false);
        if (id == kNamed[i] && !m_Racing)
            return ChooseDropIn(i, true);
    }
    switch (id) {
    case Timed:
        if (m_Racing)
            return;
        m_Data.raceName = WizText(108) + " " + NextNumber(WizText(108));
        m_Data.templateName = QStringLiteral("DEFAULT");
        m_Data.SelectRaceTemplateValue();
        return Choose(3, WizButton::Next);
    case HeatUnder:
        if (m_Data.HasChosenActivity()) {
            m_Data.raceName = m_Data.chosen.name;
            m_Data.secondText = m_Data.chosen.company;
            m_Data.participantsPerHeat = m_Data.chosen.maxParticipant;
            m_Data.participantsPerFinal = m_Data.chosen.maxParticipant;
        }
        return Choose(9, WizButton::Next);
    case Empty:
        m_Data.raceName.clear();
        return Choose(10, WizButton::Next);
    default:
        return;
    }
}

void StartPage::ChooseTemplate(int id, int kind) {
    if (!m_Racing && m_Data.raceType == 5)
        m_Data.participants.clear();
    const QString name = C(id).text;
    if (!m_Racing)
        m_Data.raceName = name;
    CKalveroRecord rs(m_Data.GetDB());
    rs.Open("SELECT 1 FROM DBA.RACETEMPLATE WHERE NAME=" + SqlQuote(name));
    int buttons = WizButton::None;
    if (!rs.IsEOF()) {
        m_Data.templateName = name;
        if (!m_Racing)
            m_Data.raceName += " " + NextNumber(name);
        buttons = WizButton::Next;
    } else {
        m_Data.templateName = QStringLiteral("DEFAULT");
        if (!m_Racing)
            m_Data.raceName.clear();
    }
    rs.Close();
    m_Data.SelectRaceTemplateValue();
    if (m_Racing && m_Data.HasChosenActivity()) {
        m_Data.participantsPerHeat = m_Data.chosen.maxParticipant;
        m_Data.participantsPerFinal = m_Data.chosen.maxParticipant;
        m_Data.raceTime = m_Data.chosen.date;
    }
    Choose(kind, buttons);
}

void StartPage::ChooseDropIn(int kind, bool named) {
    CKalveroDB* db = m_Data.GetDB();
    m_Data.participants.clear();
    const QString text = GetValueFromGeneralSettings(kText[kind], db);
    m_Data.raceName = WizText(299) + " " + m_Data.NextDropInNumber(WizText(299));
    if (!text.isEmpty())
        m_Data.raceName += " " + text;
    m_Data.dropInKindText = text;
    m_Data.templateName = QStringLiteral("__Dropin%1__").arg(kind + 1);
    m_Data.SelectRaceTemplateValue();
    const int length = GetIntValueFromGeneralSettings(kLength[kind], db);
    m_Data.trainingLength = length;
    m_Data.dropInLength = length;
    m_Data.trainingUnit = QStringLiteral("Time");
    Choose(named ? 8 : 5, WizButton::Next);
}

void StartPage::Choose(int raceType, int buttons) {
    m_Data.raceType = raceType;
    if (onPages)
        onPages(PagesForRaceType(m_Racing, raceType));
    SetButtons(buttons);
}

void StartPage::ChooseImport(bool fromFile) {
    m_Data.raceName.clear();
    if (fromFile) {
        m_Data.participants.clear();
        if (m_Data.HasChosenActivity()) {
            m_Data.participantsPerHeat = m_Data.chosen.maxParticipant;
            m_Data.participantsPerFinal = m_Data.chosen.maxParticipant;
        }
    }
    m_Data.raceType = 11;
    if (onPages)
        onPages(fromFile ? PagesForRaceType(true, 11) : std::vector<WizPage>{WizPage::Name, WizPage::Event});
    SetButtons(WizButton::Next);
}

QString StartPage::NextNumber(const QString& name) const {
    CKalveroRecord rs(m_Data.GetDB());
    return rs.sGetNumberForThisType(name, m_Data.raceTime, false);
}
