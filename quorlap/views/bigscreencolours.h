#pragma once

class CGridCtrl;
class IniFile;

// A big screen's grid colours: cells and fixed cells as the profile's colour sections say, the
// background and the grid lines dark grey. Without a profile the grid keeps its own.
void ApplyBigScreenColours(CGridCtrl& grid, IniFile* profile);
