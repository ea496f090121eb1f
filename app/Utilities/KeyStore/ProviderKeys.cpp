/*
 * Wraps a SecretServiceKeyStore, under a service name derived from the application's bundle
 * identifier, in a Karvex::Keys and installs that.
 */
#include "Utilities/KeyStore/ProviderKeys.h"

#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "Karvex/Keys.h"

namespace ProviderKeys {

void install()
{
    const QString service = Karvex::Keys::serviceName(AppInfo::main().bundleIdentifier());
    Karvex::Keys::install(std::make_shared<Karvex::Keys>(std::make_shared<SecretServiceKeyStore>(service)));
}

} // namespace ProviderKeys
