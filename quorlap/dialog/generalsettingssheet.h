#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <utility>

class GeneralSettingsModel;
class QTabWidget;
class QWidget;

// The general settings sheet: one tab per page of the model, whose rules it only shows.
class GeneralSettingsSheet : public QDialog {
public:
    GeneralSettingsSheet(QWidget* parent, GeneralSettingsModel& model, std::function<void()> reloadAll);

    void accept() override;

private:
    QWidget* MakePage(int page);
    void Sync(int page);
    void Clicked(int page, int id);

    GeneralSettingsModel& m_Model;
    std::function<void()> m_ReloadAll;
    QTabWidget* m_pTabs = nullptr;
    std::map<std::pair<int, int>, QWidget*> m_Controls;
    QWidget* m_pLogo = nullptr;
};

// The tool settings sheet: one page of captions that stores nothing.
class ToolSettingsSheet : public QDialog {
public:
    explicit ToolSettingsSheet(QWidget* parent);
};

// How the settings commands run a sheet modally (model null: the tool sheet); true on OK.
// Tests install one that drives the model instead of waiting for a person.
using SettingsSheetRunner =
    std::function<bool(GeneralSettingsModel* model, QWidget* parent, const std::function<void()>& reloadAll)>;
// Null restores the modal windows.
void InstallSettingsSheetRunner(SettingsSheetRunner runner);
bool RunSettingsSheet(GeneralSettingsModel* model, QWidget* parent, const std::function<void()>& reloadAll);
