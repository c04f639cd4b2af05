#pragma once

#include "quorlap/views/tableeditdlg.h"
#include "quorlap/views/textasker.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QPushButton>
#include <deque>
#include <optional>

// Answers the one-line input from a script: a text for OK, nullopt for Cancel.
class ScriptedTextAsker : public TextAsker {
public:
    std::deque<std::optional<QString>> answers;
    QStringList prompts;
    bool AskText(const QString&, const QString& prompt, QString& value) override {
        prompts << prompt;
        // An empty script and a scripted nullopt both count as Cancel and leave value untouched.
        // With the answers "A" and nullopt, three calls give OK with "A", Cancel, and Cancel
        // again.
        if (answers.empty() || !answers.front()) {
            if (!answers.empty())
                answers.pop_front();
            return false;
        }
        value = *answers.front();
        answers.pop_front();
        return true;
    }
};

// The stand-in main window with the parts of the race model the registers ask for.
class RegistersMainWindow : public FakeMainWindow {
public:
    using FakeMainWindow::FakeMainWindow;
    // Zero means the race has no schema activity, and the getter then returns null without
    // searching.
    int schemaId = 0;
    TableItem* selectedParticipant = nullptr;
    std::vector<Activity*> running;
    int lastFinishedId = 0;
    int reloadsAll = 0;

    Activity* GetSchemaActivity() override { return schemaId ? pFindActivity(schemaId, false) : nullptr; }
    TableItem* GetSelectedParticipantItem() override { return selectedParticipant; }
    std::vector<Activity*>* pGetRunningActivitys() override { return &running; }
    Activity* GetLastFinishedActivity(bool) override { return pFindActivity(lastFinishedId, false); }
    // Counts the request and leaves the caller's vector as it was.
    void GetAllActivity(int, std::vector<Activity*>*) override { ++reloadsAll; }
};

// A fresh database, a logged-on race administrator, the program's profile and language, and
// the stand-in main window owning the connection; register windows open through it.
class RegisterTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_Conn must stay declared before m_Main, which
    // takes ownership of that same object.
    RegisterTest() : m_Conn(new RecordingDB), m_Main(std::unique_ptr<CKalveroDB>(m_Conn)) {}
    void SetUp() override {
        ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/en.lang"));
        SetProgramProfile(&m_Ini);
        // The empty deleter keeps the shared_ptr from deleting a prompter it does not own; the
        // asker below is lent the same way.
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
        TestPrompter().Clear();
        InstallTextAsker(std::shared_ptr<TextAsker>(&m_Asker, [](TextAsker*) {}));
        RaceRows{m_Db}.RootUser();
        ASSERT_TRUE(m_Conn->Open(m_Db.CreateUser("REGS", "pw", true), "pw"));
    }
    void TearDown() override {
        for (const auto& w : m_Main.open)
            if (w)
                w->DestroyWindow();
        InstallTextAsker(nullptr);
        ResetProgramProfile();
    }
    // Delivers just the events queued for the main window.
    void Deliver() { QCoreApplication::sendPostedEvents(&m_Main); }
    QString V(const QString& sql) const { return m_Db.Value(sql); }

    template <class T, class... Args> T* Open(Args&&... args) {
        auto* w = new T(&m_Main, m_Conn, std::forward<Args>(args)...);
        m_Main.AddAndCreatThisDialog(w);
        return w;
    }
    static void Click(TableEditDlg* w, int row, int col) {
        NM_GRIDVIEW n;
        n.code = GridNotify::NM_CLICK;
        n.iRow = row;
        n.iColumn = col;
        w->OnGridNotify(ChildGridDlg::kGridControlId, &n);
    }
    static bool On(TableEditDlg* w, int id) { return w->GetButton(id)->isEnabled(); }
    // The row whose cell in that column shows text; -1 when none.
    static int RowOf(TableEditDlg* w, const QString& field, const QString& text) {
        const int col = w->GetTableGrid()->GetColumnIndex(field);
        // Row 0 holds the headings, so the search starts at 1.
        for (int row = 1; row < w->GetGridCtrl()->GetRowCount(); ++row)
            if (w->GetGridCtrl()->GetItemText(row, col) == text)
                return row;
        return -1;
    }
    static QString Cell(TableEditDlg* w, int row, const QString& field) {
        return w->GetGridCtrl()->GetItemText(row, w->GetTableGrid()->GetColumnIndex(field));
    }
    static void SetCell(TableEditDlg* w, int row, const QString& field, const QString& text) {
        const int col = w->GetTableGrid()->GetColumnIndex(field);
        Click(w, row, col);
        w->GetGridCtrl()->SetItemText(row, col, text);
    }

    TestDatabase m_Db;
    TempDir m_Dir;
    // The path comes from m_Dir, which must therefore be declared first.
    IniFile m_Ini{m_Dir.File("QUORLAP.INI")};
    RecordingDB* m_Conn; // owned by the main window
    RegistersMainWindow m_Main;
    ScriptedTextAsker m_Asker;
};
