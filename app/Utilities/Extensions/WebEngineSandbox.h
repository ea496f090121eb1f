#pragma once

#include <sys/types.h>

// Qt WebEngine runs its pages in sandboxed helper processes, and its sandbox
// refuses to start for root: the refusal ends the whole process the first
// time a web view is made. The engine reads whether to sandbox once, at its
// own start, from the environment.
namespace WebEngineSandbox {

// Sets what the engine needs for the user `uid`: for root, its sandbox off,
// said in one log line; for every other user nothing, so the sandbox stays
// on. Call before the application object exists (its helpers inherit the
// environment), after the log is installed.
void prepare(uid_t uid);
// The same for the user this process runs as.
void prepare();

} // namespace WebEngineSandbox
