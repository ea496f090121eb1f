#include "Sonari/ParakeetVoiceModel.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Parakeet.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/ModelStorage.h"

#include <QDir>

#include <mutex>

namespace Sonari {

namespace {

struct Repository {
    std::mutex mutex;
    std::function<QUrl()> address;
};

Repository& repository()
{
    static Repository instance;
    return instance;
}

// The public ONNX export of parakeet-tdt-0.6b-v3. Its large files are
// stored in the hub's large-file storage, which announces each one's size
// and SHA-256 when asked for it; the downloader checks every file against
// them.
const QUrl publishedRepository(QStringLiteral("https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/"));

const QStringList fileNames = {QStringLiteral("encoder-model.int8.onnx"), QStringLiteral("decoder_joint-model.int8.onnx"),
    QStringLiteral("vocab.txt"), QStringLiteral("config.json")};

QString folderPath()
{
    return Brelin::ModelStorage::path(ParakeetVoiceModel::folderName());
}

} // namespace

std::optional<ParakeetVoiceModel::Version> ParakeetVoiceModel::versionFromRawValue(QStringView rawValue)
{
    if (rawValue == u"v3")
        return Version::v3;
    return std::nullopt;
}

QString ParakeetVoiceModel::rawValue(Version)
{
    return QStringLiteral("v3");
}

QList<VoiceLanguage> ParakeetVoiceModel::supportedLanguages() const
{
    using L = VoiceLanguage;
    return {L::bg, L::hr, L::cs, L::da, L::nl, L::en, L::et, L::fi, L::fr, L::de, L::el, L::hu, L::it, L::lv, L::lt,
        L::mt, L::pl, L::pt, L::ro, L::sk, L::sl, L::es, L::sv, L::ru, L::uk};
}

QString ParakeetVoiceModel::folderName()
{
    return QStringLiteral("parakeet-v3");
}

void ParakeetVoiceModel::setRepositoryAddress(std::function<QUrl()> address)
{
    std::lock_guard lock(repository().mutex);
    repository().address = std::move(address);
}

QUrl ParakeetVoiceModel::repositoryAddress()
{
    std::lock_guard lock(repository().mutex);
    return repository().address ? repository().address() : publishedRepository;
}

QList<Brelin::FileSetDownloader::File> ParakeetVoiceModel::files()
{
    const QUrl base = repositoryAddress();
    QList<Brelin::FileSetDownloader::File> files;
    for (const QString& name : fileNames)
        files.append({name, base.resolved(QUrl(name)), -1, {}});
    return files;
}

bool ParakeetVoiceModel::isDownloaded() const
{
    try {
        return Brelin::FileSetDownloader::isComplete(folderPath(), fileNames);
    } catch (const Brelin::ModelStorage::Error&) {
        return false;
    }
}

QUrl ParakeetVoiceModel::localURL() const
{
    try {
        return QUrl::fromLocalFile(folderPath());
    } catch (const Brelin::ModelStorage::Error&) {
        // The model then reads as not downloaded, so nothing opens this.
        return {};
    }
}

Brelin::AnyDownloader ParakeetVoiceModel::downloader() const
{
    // Without a models folder the download fails when it starts, saying so.
    QString folder;
    try {
        folder = folderPath();
    } catch (const Brelin::ModelStorage::Error&) {
    }
    return Brelin::AnyDownloader(Brelin::FileSetDownloader(folder, files()));
}

VoiceEngines::AnyEngine ParakeetVoiceModel::engine(VoiceLanguage language, const VoiceEngines::Config& config) const
{
    return VoiceEngines::AnyEngine(VoiceEngines::Parakeet::make(AnyVoiceModel(*this), language, config));
}

void ParakeetVoiceModel::remove() const
{
    Brelin::ModelStorage::remove(folderName());
}

} // namespace Sonari
