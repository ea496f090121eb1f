#pragma once

#include <QString>
#include <QUrl>

class SettingsStore;

// Hands the speech package what it needs of the application: where model
// files live (the support folder, so ORVANTA_HOME relocates them), where
// installed model files are looked for, the model repository's address, the
// fatal path, the cloud speech services' addresses, and the catalogue the job
// store resolves model ids through.
namespace SpeechModels {

// The setting that names the whisper models' repository; the download
// addresses are this address followed by each model's file name there.
inline const QString repositoryAddressKey = QStringLiteral("models.whisper.repositoryAddress");

// The repository address the settings give: the stored address when it is
// an http or https address, the default otherwise.
QUrl repositoryAddress(const SettingsStore& settings);

// Hands the cloud speech services' base addresses ("models.<service>.baseURL",
// unset by default) from `settings` to the speech package. An empty or
// missing value means the service's own address.
void applyCloudServiceAddresses(const SettingsStore& settings);

// Called once at start-up; also keeps the cloud service addresses current
// as the settings change.
void install();

} // namespace SpeechModels
