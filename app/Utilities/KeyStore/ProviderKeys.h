#pragma once

namespace ProviderKeys {

// Puts the language-model library's provider keys over the desktop's
// Secret Service, in the service named by the application's bundle
// identifier.
void install();

} // namespace ProviderKeys
