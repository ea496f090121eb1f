#pragma once

#include <QString>
#include <QUrl>

class SettingsStore;

// Hands the speech package what it needs of the application: where model
// files live (the support folder, so ORVANTA_HOME relocates them), where
// installed model files are looked for, the model repository's address, the
// fatal path, and the catalogue the job store resolves model ids through.
namespace SpeechModels {

// The setting that names the whisper models' repository; the download
// addresses are this address followed by each model's file name there.
inline const QString repositoryAddressKey = QStringLiteral("models.whisper.repositoryAddress");

// The repository address the settings give: the stored address when it is
// an http or https address, the default otherwise.
QUrl repositoryAddress(const SettingsStore& settings);

// Called once at start-up.
void install();

} // namespace SpeechModels
