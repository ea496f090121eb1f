#pragma once

#include "Sonari/QwenVoiceModel.h"

#include "Brelin/Downloader.h"
#include "Brelin/FileSetDownloader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace Sonari {

// Fetches a Qwen variant's files from its model-hub repository into the
// variant's model folder as a `Brelin::FileSetDownloader` does: each start
// reads the repository's listing, which names the files with their sizes
// and checksums (SHA-256 for the large files the hub keeps apart, the git
// object id for the others), and each file is checked against them before
// it takes its place. The weights come first and the configuration last,
// so a folder holding the configuration is complete. A file already in
// place that matches is not fetched again, and a file cut short by a
// cancellation or a broken connection continues where it stopped the next
// time. Progress is the share of the listed bytes in place.
//
// Copies share one download, so `cancel` on any copy reaches it. `start`
// runs on the calling thread (a worker) and returns when the stream ends.
class QwenDownloader final : public Brelin::Downloader {
public:
    explicit QwenDownloader(QwenVoiceModel::Variant variant);

    QwenVoiceModel::Variant variant() const { return m_variant; }

    void start(Core::Channel<Brelin::DownloadUpdate> updates) override;
    void cancel() override;

    // The variant's model folder lists a ".safetensors" file of a known size
    // above 0, and holds the configuration and the tokenizer's files.
    static bool downloaded(QwenVoiceModel::Variant variant);
    // Removes the variant's model folder when there is one; throws
    // `Core::Error` when it cannot.
    static void remove(QwenVoiceModel::Variant variant);

    // The files a model folder needs, from the hub's listing of a
    // repository, in the order they are fetched, each from `fileBase` and
    // its name. Throws `Core::Error` when the listing is unreadable or lacks
    // a file the model needs.
    static QList<Brelin::FileSetDownloader::File> filesFromListing(const QByteArray& listing, const QUrl& fileBase);

    // The hub's address, asked at every start; tests point it elsewhere.
    static void setHubAddress(std::function<QUrl()> address);
    static QUrl hubAddress();

private:
    QwenVoiceModel::Variant m_variant;
    Brelin::FileSetDownloader m_files;
};

} // namespace Sonari
