#pragma once

#include "Talvo/SpeakerEngines.h"

#include "Brelin/AnyDownloader.h"
#include "Core/Error.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace Talvo {

// A speaker model whose files are in place but which this system's inference
// does not run (an operator or form it lacks): no fault of the files, and
// another model of the catalogue may run instead. A model that throws it
// names the refusal in `refusal()` from then on.
class UnsupportedModelError : public Core::Error {
public:
    using Core::Error::Error;
};

// A speaker-diarization model as the rest of the system sees it: listed,
// downloaded, removed and asked for an engine.
class SpeakerModel {
public:
    virtual ~SpeakerModel() = default;

    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual QString description() const = 0;
    virtual int sizeInMB() const = 0;
    virtual bool isDownloadable() const = 0;
    // Read from disk at every call.
    virtual bool isDownloaded() const = 0;
    virtual bool isCancellable() const = 0;
    virtual Brelin::AnyDownloader downloader() const = 0;
    // A ready engine; throws Core::Error when the model cannot run.
    virtual SpeakerEngines::AnyEngine engine() const = 0;
    // Deletes the downloaded files; throws Core::Error when that fails.
    virtual void remove() const = 0;
    // Whether the model can run on this system at all.
    virtual bool runsHere() const { return true; }
    // Why this session's inference refused the model's files in place, so
    // that nothing loads them again; empty when it did not. A new copy of
    // the files is tried again.
    virtual QString refusal() const { return {}; }
    // The model's files and the folder they go in, for someone who puts
    // them there by hand ("a.onnx and b.onnx in /folder").
    virtual QString modelFiles() const { return {}; }
    virtual std::size_t hashValue() const;
};

// Any speaker model behind one type. Every member asks the wrapped model at
// the time of the call. Two values are equal when their ids are.
class AnySpeakerModel final : public SpeakerModel {
public:
    explicit AnySpeakerModel(std::shared_ptr<const SpeakerModel> model);
    template <typename M>
        requires std::derived_from<M, SpeakerModel> && (!std::same_as<M, AnySpeakerModel>)
    explicit AnySpeakerModel(M model)
        : AnySpeakerModel(std::shared_ptr<const SpeakerModel>(std::make_shared<M>(std::move(model))))
    {
    }

    QString id() const override { return m_model->id(); }
    QString name() const override { return m_model->name(); }
    QString description() const override { return m_model->description(); }
    int sizeInMB() const override { return m_model->sizeInMB(); }
    bool isDownloadable() const override { return m_model->isDownloadable(); }
    bool isDownloaded() const override { return m_model->isDownloaded(); }
    bool isCancellable() const override { return m_model->isCancellable(); }
    Brelin::AnyDownloader downloader() const override { return m_model->downloader(); }
    SpeakerEngines::AnyEngine engine() const override { return m_model->engine(); }
    void remove() const override { m_model->remove(); }
    bool runsHere() const override { return m_model->runsHere(); }
    QString refusal() const override { return m_model->refusal(); }
    QString modelFiles() const override { return m_model->modelFiles(); }
    std::size_t hashValue() const override { return m_model->hashValue(); }

    bool operator==(const AnySpeakerModel& other) const { return id() == other.id(); }

private:
    std::shared_ptr<const SpeakerModel> m_model;
};

} // namespace Talvo

template <> struct std::hash<Talvo::AnySpeakerModel> {
    std::size_t operator()(const Talvo::AnySpeakerModel& model) const { return model.hashValue(); }
};
