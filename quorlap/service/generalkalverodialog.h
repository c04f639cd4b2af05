#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <memory>
#include <vector>

class Activity;
class CKalveroDB;
class Lap;
class Modeless;
class TableItem;

// What every window of the timing program may ask of the main window. Windows hold a
// pointer to this interface only, so tests hand them a stand-in main window. The base owns
// the database connection and the four fonts; each operation's default does nothing.
class CGeneralKalveroDialog : public QDialog {
public:
    // "Printing failed" shown by PrintFailed.
    static constexpr int kPrintFailedText = 24541;

    // The connection is made by the caller (the main window makes the program's own kind);
    // a null one gets a plain connection.
    explicit CGeneralKalveroDialog(QWidget* parent = nullptr, std::unique_ptr<CKalveroDB> db = nullptr);
    ~CGeneralKalveroDialog() override;

    CKalveroDB* GetDB() const { return m_pDB.get(); }

    // Screen text of grids and lists, and the three printer fonts; filled by the main window
    // at start-up from the profile.
    QFont* GetCommonFont() const { return m_pCommonFont.get(); }
    QFont* GetPrinterFont() const { return m_pPrinterFont.get(); }
    QFont* GetPrinterHeaderFont() const { return m_pPrinterHeaderFont.get(); }
    QFont* GetPrinterFooterFont() const { return m_pPrinterFooterFont.get(); }

    // 1: ownership of the lap passes.
    virtual bool AddLap(int activityId, int participantId, Lap* lap);
    // 2
    virtual QString BuildActivityRefreshCondition(int flags, std::vector<Activity*>* activities) = 0;
    // 3
    virtual Activity* GetActivityToBeSelected() { return nullptr; }
    // 4
    virtual bool AllActivitiesFinished() { return true; }
    // 5
    virtual Activity* GetNextRunningActivity() { return nullptr; }
    // 6
    virtual Activity* GetLastFinishedActivity(bool /*previous*/) { return nullptr; }
    // 7
    virtual Activity* GetPreviousActivity() { return nullptr; }
    // 8
    virtual Activity* GetRunningOrLastFinshedActivity() { return nullptr; }
    // 9
    virtual Activity* GetSchemaActivity() = 0;
    // 10
    virtual Activity* pGetCurrentActivity() { return nullptr; }
    // 11: the list stays the activity manager's.
    virtual std::vector<Activity*>* pGetRunningActivitys() { return nullptr; }
    // 12
    virtual Activity* pGetSelectedActivity(int /*activityId*/) { return nullptr; }
    // 13
    virtual Activity* pFindActivity(int activityId, bool check) = 0;
    // 14
    virtual void GenerateResultForAllActivities() {}
    // 15
    virtual void GetAllActivity(int flags, std::vector<Activity*>* activities) = 0;
    // 16
    virtual void RefreshActivities(TableItem* item, bool force) = 0;
    // 17
    virtual TableItem* GetSelectedParticipantItem() { return nullptr; }
    // 18
    virtual void ForceRefreshAllDialogs() = 0;
    // 19: a virtual-key code; true when handled.
    virtual bool KeyDown(int vk) = 0;
    // 20
    virtual void ImDone(QString /*windowName*/) {}
    // A closing window hands itself over, so of two windows of one name the right one goes;
    // the main window deletes it later (deleteLater), never inside the window's own handler.
    // The default passes its name on.
    virtual void ImDone(Modeless* window);
    // 21
    virtual void AddAndCreatThisDialog(Modeless* /*window*/) {}
    // 22
    virtual bool bExistThisDialog(QString /*windowName*/) { return false; }

    // A print job could not start or was broken off by the printer. The default tells the user at
    // once; the main window tells once per heat end, however many of its windows failed.
    virtual void PrintFailed(const QString& docName);
    // Logs the failed job and shows the message.
    static void TellPrintFailed(const QString& docName);

    // A load of the races is under way and runs window events meanwhile: the model is half-filled.
    virtual bool IsModelLoading() const { return false; }

    // Rebuilds the tree from the loaded model now, not at the next poll.
    virtual void RefreshTree() {}

    // Posts one of the main window's private messages (WM_USER to WM_USER+6); it is handled
    // later, from the event loop. The default drops it.
    virtual void PostMessage(int /*message*/, long long /*wParam*/ = 0, long long /*lParam*/ = 0) {}

private:
    std::unique_ptr<CKalveroDB> m_pDB;
    std::unique_ptr<QFont> m_pCommonFont;
    std::unique_ptr<QFont> m_pPrinterFont;
    std::unique_ptr<QFont> m_pPrinterHeaderFont;
    std::unique_ptr<QFont> m_pPrinterFooterFont;
};
