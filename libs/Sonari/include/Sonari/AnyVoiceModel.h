#pragma once

#include "Sonari/VoiceModel.h"

#include <QHashFunctions>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>

namespace Sonari {

// Any speech model behind one type, so models of every kind share lists,
// sets and settings. Every property is asked of the wrapped model at each
// read, so answers that look at the disk stay current. Two erased models are
// equal exactly when their ids are, whatever their kinds.
class AnyVoiceModel final : public VoiceModel {
public:
    template <typename M>
    requires std::derived_from<M, VoiceModel> &&(!std::same_as<std::remove_cvref_t<M>, AnyVoiceModel>)AnyVoiceModel(
        M model)
        : m_model(std::make_shared<const M>(std::move(model)))
    {
    }

    QString id() const override { return m_model->id(); }
    VoiceProvider provider() const override { return m_model->provider(); }
    QString name() const override { return m_model->name(); }
    QString description() const override { return m_model->description(); }
    QList<VoiceLanguage> supportedLanguages() const override { return m_model->supportedLanguages(); }
    std::int64_t sizeInMB() const override { return m_model->sizeInMB(); }
    bool isBundled() const override { return m_model->isBundled(); }
    bool isDownloadable() const override { return m_model->isDownloadable(); }
    bool isDownloaded() const override { return m_model->isDownloaded(); }
    bool isAvailable() const override { return m_model->isAvailable(); }
    bool runsHere() const override { return m_model->runsHere(); }
    bool isCancellable() const override { return m_model->isCancellable(); }
    QUrl downloadURL() const override { return m_model->downloadURL(); }
    QUrl localURL() const override { return m_model->localURL(); }
    // The general rule applied to the forwarded answers, not the wrapped
    // kind's own: an erased imported model whose file has gone reads as a
    // cloud model.
    bool isCloudModel() const override { return !isDownloadable() && !isDownloaded(); }
    bool supportsSpeakers() const override { return m_model->supportsSpeakers(); }
    Brelin::AnyDownloader downloader() const override;
    VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const override;
    void remove() const override { m_model->remove(); }

    // The wrapped model, for callers that need its own kind.
    const VoiceModel& wrapped() const { return *m_model; }
    template <typename M> const M* as() const { return dynamic_cast<const M*>(m_model.get()); }

    friend bool operator==(const AnyVoiceModel& a, const AnyVoiceModel& b) { return a.id() == b.id(); }

private:
    std::shared_ptr<const VoiceModel> m_model;
};

inline size_t qHash(const AnyVoiceModel& model, size_t seed = 0) noexcept
{
    return qHash(model.id(), seed);
}

} // namespace Sonari

template <> struct std::hash<Sonari::AnyVoiceModel> {
    size_t operator()(const Sonari::AnyVoiceModel& model) const noexcept { return qHash(model.id()); }
};
