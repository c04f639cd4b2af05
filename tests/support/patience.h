#pragma once

// How long a test waits for something that must happen before it gives up: far beyond any
// normal run, so neither a loaded machine nor a sanitizer build ever reaches it. A passing
// test never waits this long.
constexpr int kPatienceMs = 60000;
// A time-out that no test lives to see, for waits that must stay waiting.
constexpr int kNeverMs = 600000;
