#pragma once

#include <QStringList>

class IniFile;

// The names of the file's sections in file order, each once in its first spelling
// (sections ignore case, as the file's keys do).
QStringList IniSections(const IniFile& ini);
