#include "Sonari/CustomGgmlVoiceModel.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/GgmlVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Whisper.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Brelin/NoOpDownloader.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

namespace Sonari {

namespace {

Q_LOGGING_CATEGORY(lcCustomModel, "Sonari.CustomModel")
Q_LOGGING_CATEGORY(lcStorage, "Sonari.CustomModelStorage")

const QString listName = QStringLiteral("custom-models.json");

QString rawValueForCode(const QString& code)
{
    for (const VoiceLanguage language : VoiceLanguage::allCases()) {
        if (language.code() == code && language.rawValue() != u"Auto")
            return language.rawValue();
    }
    return QStringLiteral("Various");
}

} // namespace

CustomGgmlVoiceModel::ImportError CustomGgmlVoiceModel::ImportError::duplicateModel(const QString& name)
{
    return ImportError(Case::duplicateModel, QStringLiteral("A model named \"%1\" is already imported.").arg(name));
}

CustomGgmlVoiceModel::ImportError CustomGgmlVoiceModel::ImportError::invalidModel()
{
    return ImportError(Case::invalidModel,
        QStringLiteral("The file is not a valid GGML model for whisper.cpp. Make sure you are importing a .bin file in "
                       "GGML format."));
}

CustomGgmlVoiceModel::ImportError CustomGgmlVoiceModel::ImportError::fileTooSmall()
{
    return ImportError(Case::fileTooSmall, QStringLiteral("The file is too small to be a valid whisper model."));
}

CustomGgmlVoiceModel::CustomGgmlVoiceModel(
    QString id, QString name, std::int64_t sizeInMB, QString filename, QString languageRawValue)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_sizeInMB(sizeInMB)
    , m_filename(std::move(filename))
    , m_languageRawValue(std::move(languageRawValue))
{
}

bool CustomGgmlVoiceModel::isValidId(const QString& id)
{
    static const QRegularExpression pattern(
        QStringLiteral("^custom-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

bool CustomGgmlVoiceModel::isValidFilename(const QString& filename)
{
    return filename.endsWith(u".bin") && isValidId(filename.chopped(4));
}

QList<VoiceLanguage> CustomGgmlVoiceModel::supportedLanguages() const
{
    return {VoiceLanguage::fromRawValue(m_languageRawValue).value_or(VoiceLanguage::various)};
}

bool CustomGgmlVoiceModel::isDownloaded() const
{
    return Brelin::ModelStorage::exists(m_filename);
}

QUrl CustomGgmlVoiceModel::localURL() const
{
    try {
        return QUrl::fromLocalFile(Brelin::ModelStorage::path(m_filename));
    } catch (const Brelin::ModelStorage::Error&) {
        qCCritical(lcCustomModel).noquote() << "Unable to determine storage path for custom model:" << m_id;
        return QUrl::fromLocalFile(QStringLiteral("/dev/null"));
    }
}

Brelin::AnyDownloader CustomGgmlVoiceModel::downloader() const
{
    return Brelin::AnyDownloader(Brelin::NoOpDownloader());
}

VoiceEngines::AnyEngine CustomGgmlVoiceModel::engine(VoiceLanguage language, const VoiceEngines::Config& config) const
{
    return VoiceEngines::AnyEngine(VoiceEngines::Whisper::make(AnyVoiceModel(*this), language, config));
}

void CustomGgmlVoiceModel::remove() const
{
    Brelin::ModelStorage::remove(m_filename);
}

CustomGgmlVoiceModel CustomGgmlVoiceModel::importModel(
    const QString& source, const QString& name, VoiceLanguage language)
{
    for (const CustomGgmlVoiceModel& stored : CustomModelStorage::loadAll()) {
        if (stored.name().toLower() == name.toLower())
            throw ImportError::duplicateModel(name);
    }
    const QString id = QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QString filename = id + QStringLiteral(".bin");
    const QString target = Brelin::ModelStorage::path(filename);

    const QFileInfo info(source);
    if (!info.isFile() || info.size() <= 1'000'000)
        throw ImportError::fileTooSmall();
    if (!QFile::copy(source, target)) {
        QFile::remove(target);
        throw Core::Error(QStringLiteral("Unable to copy “%1” into the models folder. Check that there is enough "
                                         "free space.")
                              .arg(info.fileName()));
    }
    if (const std::optional<QString> failure = GgmlVoiceModel::loadFailure(target)) {
        qCWarning(lcCustomModel).noquote() << "GGML validation failed for imported file:" << filename << *failure;
        QFile::remove(target);
        throw ImportError::invalidModel();
    }
    qCInfo(lcCustomModel).noquote() << "GGML validation passed for:" << filename;
    return CustomGgmlVoiceModel(id, name, info.size() / 1'048'576, filename, language.rawValue());
}

CustomGgmlVoiceModel CustomGgmlVoiceModel::decode(const QJsonObject& object)
{
    const auto text = [&object](const char* key) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isString())
            throw DecodingError(
                QStringLiteral("the entry's “%1” is missing or not a text.").arg(QLatin1StringView(key)));
        return value.toString();
    };
    const QString id = text("id");
    const QString name = text("name");
    const QJsonValue size = object.value(QLatin1StringView("sizeInMB"));
    if (!size.isDouble() || size.toDouble() != double(size.toInteger()))
        throw DecodingError(QStringLiteral("the entry's “sizeInMB” is missing or not a whole number."));
    const QString filename = text("filename");
    // The name is later deleted from the models folder: only the form the
    // import makes may reach there.
    if (!isValidFilename(filename))
        throw DecodingError(
            QStringLiteral("the entry's file name “%1” is not one this application made.").arg(filename));

    QString languageRawValue;
    const QJsonValue raw = object.value(QLatin1StringView("languageRawValue"));
    const QJsonValue code = object.value(QLatin1StringView("languageCode"));
    if (raw.isString())
        languageRawValue = raw.toString();
    else if (!raw.isUndefined() && !raw.isNull())
        throw DecodingError(QStringLiteral("the entry's “languageRawValue” is not a text."));
    else if (code.isString())
        languageRawValue = rawValueForCode(code.toString());
    else if (!code.isUndefined() && !code.isNull())
        throw DecodingError(QStringLiteral("the entry's “languageCode” is not a text."));
    else
        languageRawValue = QStringLiteral("Various");
    return CustomGgmlVoiceModel(id, name, size.toInteger(), filename, languageRawValue);
}

QJsonObject CustomGgmlVoiceModel::encode() const
{
    return QJsonObject{
        {QStringLiteral("id"), m_id},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("sizeInMB"), qint64(m_sizeInMB)},
        {QStringLiteral("filename"), m_filename},
        {QStringLiteral("languageRawValue"), m_languageRawValue},
    };
}

namespace CustomModelStorage {

namespace {

// Throws DecodingError (or the storage's error when the folder cannot be had).
QList<CustomGgmlVoiceModel> readList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CustomGgmlVoiceModel::DecodingError(file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw CustomGgmlVoiceModel::DecodingError(parseError.errorString());
    if (!document.isArray())
        throw CustomGgmlVoiceModel::DecodingError(QStringLiteral("the file does not hold a list."));
    QList<CustomGgmlVoiceModel> models;
    for (const QJsonValue& entry : document.array()) {
        if (!entry.isObject())
            throw CustomGgmlVoiceModel::DecodingError(QStringLiteral("an entry is not an object."));
        models.append(CustomGgmlVoiceModel::decode(entry.toObject()));
    }
    return models;
}

void write(const QList<CustomGgmlVoiceModel>& models)
{
    const QString path = Brelin::ModelStorage::path(listName);
    QJsonArray array;
    for (const CustomGgmlVoiceModel& model : models)
        array.append(model.encode());
    // One line, UTF-8 as it is, a forward slash written as "\/" (slashes
    // occur only inside strings here).
    QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    bytes.replace("/", "\\/");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Core::Error(QStringLiteral("Unable to save the list of imported models: %1").arg(file.errorString()));
}

// Before a list that could not be read is replaced, its content is kept.
void keepUnreadableList()
{
    const QString path = Brelin::ModelStorage::path(listName);
    if (!QFileInfo(path).isFile())
        return;
    try {
        readList(path);
        return;
    } catch (const CustomGgmlVoiceModel::DecodingError&) {
    }
    const QString backup = path + QStringLiteral(".backup");
    QFile::remove(backup);
    if (!QFile::copy(path, backup))
        throw Core::Error(QStringLiteral("The list of imported models cannot be read and cannot be kept aside as "
                                         "“%1”; it was left as it is.")
                              .arg(QFileInfo(backup).fileName()));
    qCWarning(lcStorage).noquote() << "Kept the unreadable list of imported models as" << backup;
}

} // namespace

QList<CustomGgmlVoiceModel> loadAll()
{
    QString path;
    try {
        path = Brelin::ModelStorage::path(listName);
    } catch (const Brelin::ModelStorage::Error&) {
        return {};
    }
    if (!QFileInfo::exists(path))
        return {};
    try {
        return readList(path);
    } catch (const CustomGgmlVoiceModel::DecodingError& error) {
        qCCritical(lcStorage).noquote() << "Failed to decode custom models metadata:" << error.userMessage();
        return {};
    }
}

void save(const CustomGgmlVoiceModel& model)
{
    keepUnreadableList();
    QList<CustomGgmlVoiceModel> models = loadAll();
    models.removeIf([&model](const CustomGgmlVoiceModel& stored) { return stored.id() == model.id(); });
    models.append(model);
    write(models);
    qCInfo(lcStorage).noquote() << "Saved custom model metadata:" << model.id() << model.name();
}

void remove(const QString& id)
{
    QList<CustomGgmlVoiceModel> models = loadAll();
    const auto listed
        = std::find_if(models.cbegin(), models.cend(), [&id](const CustomGgmlVoiceModel& m) { return m.id() == id; });
    if (listed == models.cend()) {
        qCCritical(lcStorage).noquote() << "Custom model not found for removal:" << id;
        return;
    }
    // Listed entries passed the file-name check, so this never reaches
    // another file.
    Brelin::ModelStorage::remove(listed->filename());
    models.removeIf([&id](const CustomGgmlVoiceModel& stored) { return stored.id() == id; });
    write(models);
    qCInfo(lcStorage).noquote() << "Removed custom model:" << id;
}

} // namespace CustomModelStorage

} // namespace Sonari
