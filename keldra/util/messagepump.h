#pragma once

// Waits 10 ms, then handles every event waiting for this thread, so that a window and
// its Cancel button stay responsive during a long loop on the window thread.
void MessagePump();
