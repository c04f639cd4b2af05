#pragma once

#include <functional>

// Runs a handler's work so that nothing it throws leaves the handler: a database error is
// logged and shown, a text is shown titled "Error", any other exception by its own text.
// True when the work ended normally.
bool CatchAll(const std::function<void()>& work);
