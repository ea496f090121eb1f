#include "Features/VoiceConfig/Models/CustomModelSheetModel.h"

#include "Models/VoiceConfig/Settings.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace VoiceConfig {

namespace {

// Spaces and tabs only, not line breaks.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

CustomModelSheetModel::CustomModelSheetModel(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
}

QString CustomModelSheetModel::derivedName(const QString& path)
{
    QString name = QFileInfo(path).completeBaseName();
    const qsizetype lastDot = QFileInfo(path).fileName().lastIndexOf(u'.');
    if (lastDot > 0)
        name = QFileInfo(path).fileName().left(lastDot);
    name.remove(QStringLiteral("ggml-"));
    name.replace(u'-', u' ');
    QString capitalised;
    bool startOfWord = true;
    for (const QChar c : std::as_const(name)) {
        capitalised += startOfWord ? c.toUpper() : c.toLower();
        startOfWord = !c.isLetterOrNumber();
    }
    return capitalised;
}

QList<Sonari::VoiceLanguage> CustomModelSheetModel::languages()
{
    QList<Sonari::VoiceLanguage> list;
    for (const Sonari::VoiceLanguage language : Sonari::VoiceLanguage::allCases()) {
        if (language != Sonari::VoiceLanguage::auto_ && language != Sonari::VoiceLanguage::various)
            list.append(language);
    }
    return list;
}

void CustomModelSheetModel::setModelName(const QString& name)
{
    if (name == m_modelName)
        return;
    m_modelName = name;
    Q_EMIT changed();
}

void CustomModelSheetModel::setSelectedLanguage(Sonari::VoiceLanguage language)
{
    m_language = language;
    Q_EMIT changed();
}

bool CustomModelSheetModel::canImport() const
{
    return m_selectedFile && !trimmedOfBlanks(m_modelName).isEmpty();
}

void CustomModelSheetModel::handleFileSelection(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    m_selectedFile = paths.constFirst();
    m_errorMessage.reset();
    if (m_modelName.isEmpty())
        m_modelName = derivedName(*m_selectedFile);
    Q_EMIT changed();
}

void CustomModelSheetModel::handleFileSelectionError(const QString& message)
{
    m_errorMessage = message;
    Q_EMIT changed();
}

bool CustomModelSheetModel::handleDrop(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty())
        return false;
    const QUrl& first = urls.constFirst();
    if (first.isLocalFile() && QFileInfo(first.toLocalFile()).suffix().toLower() == QLatin1StringView("bin")) {
        handleFileSelection({first.toLocalFile()});
    } else {
        m_errorMessage = QStringLiteral("Please drop a .bin model file");
        Q_EMIT changed();
    }
    return true;
}

void CustomModelSheetModel::clearFile()
{
    m_selectedFile.reset();
    m_modelName.clear();
    Q_EMIT changed();
}

void CustomModelSheetModel::importModel()
{
    if (!m_selectedFile || m_importing)
        return;
    m_importing = true;
    m_errorMessage.reset();
    Q_EMIT changed();
    QPointer<CustomModelSheetModel> self(this);
    m_settings.importCustomModel(*m_selectedFile, trimmedOfBlanks(m_modelName), m_language,
        [self](std::optional<QString> error) {
            if (!self)
                return;
            self->m_importing = false;
            if (error)
                self->m_errorMessage = QStringLiteral("Import failed: ") + *error;
            Q_EMIT self->changed();
            if (!error)
                Q_EMIT self->imported();
        });
}

} // namespace VoiceConfig
