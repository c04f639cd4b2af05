#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

class CGeneralKalveroDialog;

// One entry of the main window's context menu over the tree.
struct ContextMenuEntry {
    int command = 0;
    QString text;
    bool enabled = true;
    bool separator = false;
};

// The menu for the tree's selection, as the main window answers for it; empty for a user
// who is not a race administrator.
std::vector<ContextMenuEntry> BuildTreeContextMenu(CGeneralKalveroDialog& main, bool raceAdmin);

// Shows the entries at the mouse; the chosen entry's command goes to post.
void ShowTreeContextMenu(const std::vector<ContextMenuEntry>& entries, const QPoint& globalPos,
                         const std::function<void(int command)>& post);
