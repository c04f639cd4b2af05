#pragma once

#include "keldra/db/kalverorecord.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/wizard/pagelogic.h"
#include "quorlap/wizard/startpage.h"
#include "quorlap/wizard/wizardtext.h"
#include "tests/quorlap/formats_harness.h"
#include "tests/support/recordingprompter.h"

// A race description of the fixed day and helpers that act on a page as a user would.
class WizardTest : public FormatsTest {
protected:
    void SetUp() override {
        FormatsTest::SetUp();
        TestPrompter().Clear();
        // The templates that the schema upgrade leaves in every database.
        m_Db.Exec("INSERT INTO racetemplate (name,typeof_template) VALUES ('Lottad',1),('Tid+Final',6),"
                  "('Tid+Heat+Final',7)");
        NewData();
    }
    // A new description of the day, with the cars of the register now.
    void NewData() { data = std::make_unique<NewRaceData>(&conn, Day()); }
    // An activity chosen in the tree that the race is built under.
    void Chosen(int id, const QString& name, const QString& company, int max, const QString& date) {
        data->chosen.id = id;
        data->chosen.name = name;
        data->chosen.company = company;
        data->chosen.maxParticipant = max;
        data->chosen.date = MiCDateTime(LocalAt(date));
    }
    // Chooses the entry of text in a combo.
    static void Choose(PageLogic& page, int id, const QString& text) {
        ControlState& c = page.C(id);
        c.selected = static_cast<int>(c.entries.indexOf(text));
        ASSERT_GE(c.selected, 0) << id << " " << text.toStdString();
        page.Changed(id);
    }
    static void Click(PageLogic& page, int id, bool checked = true) {
        page.C(id).checked = checked;
        page.Changed(id);
    }
    static void Type(PageLogic& page, int id, const QString& text) {
        page.C(id).text = text;
        page.Changed(id);
    }
    // The page as the sheet shows it the first time.
    static void FirstShow(PageLogic& page) {
        page.Init();
        page.Activate();
        page.OnShow();
    }
    void AddDrivers(int n) {
        for (int i = 1; i <= n; ++i)
            data->Rental().emplace_back(nullptr, QStringLiteral("D%1").arg(i), Car(), 0);
    }
    std::unique_ptr<NewRaceData> data;
};
