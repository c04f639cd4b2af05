#pragma once

#include <Qt>
#include <optional>

// Which of Shift and Ctrl are down at this moment. Tests hold keys through the override.
Qt::KeyboardModifiers HeldModifiers();
void HoldModifiers(std::optional<Qt::KeyboardModifiers> held);
