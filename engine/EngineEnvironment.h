#pragma once

namespace kestrova {

// Sets, for this program's own processes, what the engine and the toolkit read from the
// environment when they start; nothing a page sees changes. Call first thing in main, before
// GTK or WebKit starts and before any thread runs. A value the user set stays.
void PrepareEngineEnvironment();

}  // namespace kestrova
