#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace Store {

// What the job store needs of the speech-model catalogue: which model ids
// this machine offers and which model ships with the application. Records
// keep the id they were written with; an id is resolved here only when the
// model is to be used.
class VoiceModelCatalogue {
public:
    virtual ~VoiceModelCatalogue() = default;

    // The ids of the models offered on this machine, in catalogue order.
    virtual QStringList available() const = 0;
    // The id of the model that ships with the application.
    virtual QString bundled() const = 0;
    // Whether the offered model with that id is on this machine, ready to
    // use.
    virtual bool isDownloaded(const QString& id) const { return available().contains(id); }

    // `id` when this machine offers it, the shipped model otherwise.
    QString resolve(const QString& id) const;

    // The catalogue the store reads through. Until the application installs
    // the real one it offers nothing and names the shipped whisper model.
    static std::shared_ptr<const VoiceModelCatalogue> shared();
    // Puts `replacement` in place of the shared catalogue and hands back the
    // previous one.
    static std::shared_ptr<const VoiceModelCatalogue> replaceShared(
        std::shared_ptr<const VoiceModelCatalogue> replacement);

    // The speech package's own catalogue; the application installs it at
    // start-up.
    static std::shared_ptr<const VoiceModelCatalogue> overVoiceModels();
};

} // namespace Store
