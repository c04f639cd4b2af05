/*
 * Splits the client area by integer arithmetic: width 1000 and toolbar 40 give a tree 500 wide and
 * a grid from x 503, y 72, 493 wide, ending 4 short of the right edge.
 */
#include "quorlap/main/mainlayout.h"

MainLayout ComputeMainLayout(int width, int height, int toolbarHeight) {
    const int half = width / 2;
    const int h = toolbarHeight;
    MainLayout layout;
    layout.tree = QRect(0, h, half, height - h);
    layout.grid = QRect(half + 3, h + 32, half - 7, height - h - 32);
    for (int i = 0; i < 3; ++i)
        layout.buttons[i] = QRect(half + 75 * i, h, 70, 30);
    layout.panel = QRect(half + 3, h, half - 7, height - h);
    return layout;
}
