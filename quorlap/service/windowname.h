#pragma once

#include <QString>
#include <functional>

class CGeneralKalveroDialog;

// The lowest free name of a numbered window class: base, then base + "2", base + "3" ...
QString LowestFreeWindowName(const QString& base, const std::function<bool(const QString&)>& taken);
// Asks the main window which names its open windows hold.
QString LowestFreeWindowName(const QString& base, CGeneralKalveroDialog* mainWindow);
