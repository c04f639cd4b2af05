#pragma once

#include <QList>
#include <QString>
#include <array>
#include <functional>

class IniFile;

// The toolbar's buttons, tooltips, keys and saved choice, without a window.
namespace ToolbarTable {

struct Button {
    int caption; // language text of the caption; also keys the tooltip
    int command;
    int picture;
};
constexpr int ButtonCount = 26;
// In bar order; the entry of caption 471 is not put on the bar.
const std::array<Button, ButtonCount>& Buttons();
constexpr int LeftOutCaption = 471;
// Hidden when the bar is made; the tool states show them when they apply.
bool HiddenAtStart(int command);
const Button* ButtonOfCommand(int command);

// The language text paired with the caption in the tooltip table, cut to 79 characters.
QString TooltipText(int caption);
constexpr int MaxTooltipLength = 79;

struct KeyCommand {
    int vk;
    int command;
};
// Function keys: the first entry whose key matches and whose button is enabled wins.
const std::array<KeyCommand, 9>& Keys();
// The command of the key, or 0.
int CommandForKey(int vk, const std::function<bool(int command)>& enabled);

// The commands on the bar in their order, as kept in the profile ("TKalveroToolBarCtrl",
// "Buttons"); the table's order without 471 when nothing (or nothing usable) is kept.
QList<int> DefaultCommands();
QList<int> LoadCommands(const IniFile& profile);
void SaveCommands(IniFile& profile, const QList<int>& commands);

} // namespace ToolbarTable

// The choice of the customising dialog: every table entry (indexes 0-25) with its caption
// text, whether it is on the bar, and the order.
class ToolbarChoice {
public:
    struct Entry {
        int index;
        int command;
        QString text;
        bool onBar;
    };
    explicit ToolbarChoice(const QList<int>& commandsOnBar);
    const QList<Entry>& Entries() const { return m_Entries; }
    void SetOnBar(int row, bool on);
    // Moves the row one up (-1) or down (+1); false at an end.
    bool Move(int row, int step);
    QList<int> Commands() const;
    static constexpr const char* HelpText = "Help not implemented!";
    static constexpr int TitleText = 2510; // language text of the dialog's title

private:
    QList<Entry> m_Entries;
};
