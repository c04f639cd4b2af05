/*
 * Holds the fixed tables behind the toolbar and the rules for reading and writing the user's
 * choice of buttons. The button table ties caption, command and picture together; tooltips are
 * found by caption, while keys, the profile and the bar go by command. ToolbarChoice is the
 * editable form: the full table as an ordered list with ticks, from which Commands takes the new
 * bar.
 */
#include "quorlap/main/toolbartable.h"

#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"

#include <QStringList>
#include <algorithm>

namespace ToolbarTable {

const std::array<Button, ButtonCount>& Buttons() {
    // Each row is caption, command, picture. Caption and command can differ, as in 152 and 3054,
    // so they must not be interchanged. The row order is also the default order of the bar.
    static const std::array<Button, ButtonCount> table{{
        {142, 142, 3},   {104, 104, 1},   {102, 102, 13},  {177, 177, 15},  {103, 103, 10},  {810, 810, 20},
        {812, 812, 19},  {585, 585, 0},   {587, 587, 2},   {366, 366, 21},  {809, 809, 21},  {141, 141, 12},
        {401, 401, 25},  {402, 402, 26},  {152, 3054, 22}, {123, 3051, 16}, {125, 3052, 18}, {460, 460, 8},
        {383, 3053, 29}, {434, 3050, 30}, {348, 348, 17},  {471, 471, 28},  {644, 644, 4},   {167, 3055, 11},
        {458, 3056, 27}, {459, 459, 6},
    }};
    return table;
}

bool HiddenAtStart(int command) {
    return command == 177 || command == 810 || command == 812;
}

const Button* ButtonOfCommand(int command) {
    for (const Button& b : Buttons())
        if (b.command == command)
            return &b;
    return nullptr;
}

QString TooltipText(int caption) {
    static const std::pair<int, int> pairs[] = {
        {142, 211}, {104, 212}, {102, 213}, {177, 214}, {103, 215}, {810, 811}, {812, 813},
        {585, 586}, {587, 588}, {366, 365}, {809, 808}, {141, 217}, {401, 420}, {402, 421},
        {152, 219}, {123, 221}, {125, 222}, {460, 225}, {383, 445}, {434, 219}, {348, 347},
        {471, 436}, {644, 645}, {167, 220}, {458, 444}, {459, 223},
    };
    // Caption 142 gives text 211; a caption without a pair shows its own text.
    for (const auto& [captionId, textId] : pairs)
        if (captionId == caption)
            return CMiString::GetLangString(textId).left(MaxTooltipLength);
    return CMiString::GetLangString(caption).left(MaxTooltipLength);
}

const std::array<KeyCommand, 9>& Keys() {
    // The second number is a command, not a caption. Order counts where a key is listed twice: 122
    // gives 401 if that is enabled, else 402.
    static const std::array<KeyCommand, 9> keys{{
        {113, 104},
        {114, 102},
        {115, 177},
        {122, 401},
        {122, 402},
        {118, 3051},
        {119, 3052},
        {117, 3055},
        {123, 459},
    }};
    return keys;
}

int CommandForKey(int vk, const std::function<bool(int command)>& enabled) {
    // Without an enabled function no key matches and the result is 0.
    for (const KeyCommand& key : Keys())
        if (key.vk == vk && enabled && enabled(key.command))
            return key.command;
    return 0;
}

namespace {
const char* const Section = "TKalveroToolBarCtrl";
const char* const Key = "Buttons";
} // namespace

QList<int> DefaultCommands() {
    QList<int> commands;
    for (const Button& b : Buttons())
        if (b.caption != LeftOutCaption)
            commands << b.command;
    return commands;
}

QList<int> LoadCommands(const IniFile& profile) {
    const QString kept = profile.GetProfileString(QString::fromLatin1(Section), QString::fromLatin1(Key));
    if (kept.trimmed().isEmpty())
        return DefaultCommands();
    // Must come before the split, which would find no commands in a lone comma and bring the
    // default buttons back.
    if (kept.trimmed() == QLatin1String(","))
        return {};
    QList<int> commands;
    // "104, 999,104,102" gives 104 and 102: 999 is not in the table and the second 104 is a
    // repeat. If nothing is left, the defaults are used.
    for (const QString& part : kept.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int command = part.trimmed().toInt(&ok);
        // A hand-edited or damaged value keeps only the known commands, each once.
        if (ok && ButtonOfCommand(command) && !commands.contains(command))
            commands << command;
    }
    return commands.isEmpty() ? DefaultCommands() : commands;
}

void SaveCommands(IniFile& profile, const QList<int>& commands) {
    QStringList parts;
    for (int command : commands)
        parts << QString::number(command);
    // An empty bar is kept as a lone comma, so it is not read back as "nothing kept".
    profile.WriteProfileString(QString::fromLatin1(Section), QString::fromLatin1(Key),
                               parts.isEmpty() ? QStringLiteral(",") : parts.join(QLatin1Char(',')));
}

} // namespace ToolbarTable

// The ids should be known and free of repeats, as the bar's own order is: an unknown one is
// dropped, but a repeated one would be listed twice.
ToolbarChoice::ToolbarChoice(const QList<int>& commandsOnBar) {
    const auto& buttons = ToolbarTable::Buttons();
    // The bar's buttons first in their order, then the others in table order.
    for (int command : commandsOnBar)
        for (int i = 0; i < ToolbarTable::ButtonCount; ++i)
            if (buttons[i].command == command)
                m_Entries.push_back({i, command, CMiString::GetLangString(buttons[i].caption), true});
    for (int i = 0; i < ToolbarTable::ButtonCount; ++i)
        if (!commandsOnBar.contains(buttons[i].command))
            m_Entries.push_back({i, buttons[i].command, CMiString::GetLangString(buttons[i].caption), false});
}

void ToolbarChoice::SetOnBar(int row, bool on) {
    if (row >= 0 && row < m_Entries.size())
        m_Entries[row].onBar = on;
}

bool ToolbarChoice::Move(int row, int step) {
    // Both ends are checked before the swap, so row -1, a list without a selection, is refused
    // too.
    const int to = row + step;
    if (row < 0 || row >= m_Entries.size() || to < 0 || to >= m_Entries.size())
        return false;
    m_Entries.swapItemsAt(row, to);
    return true;
}

QList<int> ToolbarChoice::Commands() const {
    QList<int> commands;
    // An unticked entry keeps its row but adds nothing, so the result follows the ticked rows from
    // top to bottom and may be empty.
    for (const Entry& e : m_Entries)
        if (e.onBar)
            commands << e.command;
    return commands;
}
