#pragma once

#include <QRect>

// Where the main window's children stand for a client size W x H under a toolbar of height h:
// the tree on the left half, the grid buttons and the grid (or one of the panels) on the right.
struct MainLayout {
    QRect tree;
    QRect grid;
    QRect buttons[3]; // 1100, 1041, 1040
    QRect panel;      // participant and activity panel alike
};

MainLayout ComputeMainLayout(int width, int height, int toolbarHeight);
