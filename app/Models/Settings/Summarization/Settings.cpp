/*
 * Keeps the summarization preferences in the settings store: the model configurations, the active
 * one, the selected prompt and the output options. The list is parsed on each read by `elements`
 * and written whole by `storeElements`, with entries that cannot be read carried along unchanged.
 * The active configuration is stored only as an id and looked up when asked for, so it may match
 * nothing. Setters for stored values write first and signal afterwards, so observers read the new
 * value.
 */
#include "Models/Settings/Summarization/Settings.h"

#include "Models/Settings/JsonList.h"
#include "Utilities/UUID/UUIDv6.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QLoggingCategory>

namespace Summarization {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "orvanta.Summarization.Settings")

} // namespace

// One element of the stored list: a configuration, or the JSON of one this
// version cannot read, which is written back as it was.
struct Settings::Element {
    // Empty marks an element that could not be read. When set, it alone decides what is written,
    // and the JSON is rebuilt from its fields.
    std::optional<ModelConfiguration> configuration;
    // Written back only when `configuration` is empty, so elements made from a configuration in
    // memory may leave it unset.
    QJsonValue stored;
};

// The last argument of each binding is the value its key has until one is stored. The key
// spellings belong to the user's settings file, so changing one would lose the stored choice.
Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_configurations(store, QStringLiteral("summarization.configurations"), QByteArray())
    , m_activeConfigurationIdString(store, QStringLiteral("summarization.active_configuration_id"), QString())
    , m_selectedPromptIdString(store, QStringLiteral("summarization.selected_prompt_id"), QString())
    , m_summaryLanguage(store, QStringLiteral("summarization.summary_language"), QStringLiteral("default"))
    , m_autoSummarize(store, QStringLiteral("summarization.auto_summarize"), false)
    , m_showPromptInOutput(store, QStringLiteral("summarization.show_prompt_in_output"), false)
    , m_filterThinkingFromOutput(store, QStringLiteral("summarization.filter_thinking_from_output"), true)
    , m_showSaveHtmlButton(store, QStringLiteral("summarization.show_save_html_button"), true)
{
}

QList<Settings::Element> Settings::elements() const
{
    const QByteArray data = m_configurations.get();
    if (data.isEmpty())
        return {};
    // Warnings are logged only when the bytes differ from those of the previous read. Since the
    // list is parsed again on each call, the same bad element would otherwise fill the log.
    const bool report = data != m_reportedData;
    m_reportedData = data;
    QString error;
    const std::optional<QJsonArray> array = JsonList::array(data, &error);
    if (!array) {
        // Nothing in it can be kept apart; the next write replaces it.
        if (report)
            qCWarning(lcSettings, "The model configurations cannot be read (%s); none is offered",
                qUtf8Printable(error));
        return {};
    }
    QList<Element> result;
    result.reserve(array->size());
    // Counts readable and unreadable elements alike from 0, so the number in the warning is the
    // position in the stored array.
    qsizetype index = 0;
    for (const QJsonValue& value : *array) {
        // This preset reason stands when the value is not an object; otherwise a failing
        // `fromJson` replaces it.
        QString reason = QStringLiteral("not an object");
        std::optional<ModelConfiguration> configuration
            = value.isObject() ? ModelConfiguration::fromJson(value.toObject(), &reason) : std::nullopt;
        if (!configuration && report)
            qCWarning(lcSettings, "Model configuration %lld is skipped and kept as stored: %s",
                static_cast<long long>(index), qUtf8Printable(reason));
        result.append(Element{std::move(configuration), value});
        ++index;
    }
    return result;
}

// Expects the complete list, unreadable elements included, because whatever is missing from it is
// gone from the store. It signals even if nothing changed.
void Settings::storeElements(const QList<Element>& elements)
{
    QJsonArray array;
    for (const Element& element : elements)
        array.append(element.configuration ? QJsonValue(element.configuration->toJson()) : element.stored);
    m_configurations.set(JsonList::encode(array));
    Q_EMIT configurationsChanged();
}

// Unreadable elements are left out, so an index into this list need not match the position in the
// stored array.
QList<ModelConfiguration> Settings::configurations() const
{
    QList<ModelConfiguration> list;
    for (const Element& element : elements()) {
        if (element.configuration)
            list.append(*element.configuration);
    }
    return list;
}

void Settings::setConfigurations(const QList<ModelConfiguration>& list)
{
    // The readable places take the new list in order; unreadable elements
    // keep theirs; what is left over goes to the end.
    QList<Element> result;
    // With A, an unreadable element and B stored, the list X, Y, Z gives X, the unreadable
    // element, Y, Z. The shorter list X gives X and the unreadable element, and B's place
    // disappears. The active id is not touched.
    qsizetype next = 0;
    for (Element& element : elements()) {
        if (!element.configuration)
            result.append(std::move(element));
        else if (next < list.size())
            result.append(Element{list.at(next++), {}});
    }
    for (; next < list.size(); ++next)
        result.append(Element{list.at(next), {}});
    storeElements(result);
}

std::optional<QUuid> Settings::activeConfigurationId() const
{
    return UUID::fromText(activeConfigurationIdString());
}

void Settings::setActiveConfigurationId(const std::optional<QUuid>& id)
{
    setActiveConfigurationIdString(id ? UUID::text(*id) : QString());
}

// Stores and signals on each call; `changeActiveId` is the path that first checks for a
// difference.
void Settings::setActiveConfigurationIdString(const QString& value)
{
    m_activeConfigurationIdString.set(value);
    Q_EMIT activeConfigurationIdStringChanged();
}

void Settings::changeActiveId(const std::optional<QUuid>& id)
{
    // The comparison is between texts, so the same id stored in another spelling is rewritten in
    // the standard one.
    const QString text = id ? UUID::text(*id) : QString();
    if (text != activeConfigurationIdString())
        setActiveConfigurationIdString(text);
}

// An id that matches no readable configuration gives none, but it stays stored and works again if
// that configuration returns.
std::optional<ModelConfiguration> Settings::activeConfiguration() const
{
    const std::optional<QUuid> active = activeConfigurationId();
    if (!active)
        return std::nullopt;
    for (const ModelConfiguration& configuration : configurations()) {
        if (configuration.id == *active)
            return configuration;
    }
    return std::nullopt;
}

void Settings::addConfiguration(const ModelConfiguration& configuration)
{
    QList<Element> list = elements();
    list.append(Element{configuration, {}});
    // The list is stored before the id changes, so an observer of the active id can already find
    // the new configuration.
    storeElements(list);
    // A stale id is the user's choice too: it is not overridden.
    if (!activeConfigurationId())
        changeActiveId(configuration.id);
}

// Removes every readable element with this id and, if it was the active one, moves the choice to
// the first remaining configuration of the same kind, local or not.
void Settings::removeConfiguration(const ModelConfiguration& configuration)
{
    QList<Element> list = elements();
    std::optional<Karvex::Provider> removedProvider;
    list.removeIf([&](const Element& element) {
        if (!element.configuration || element.configuration->id != configuration.id)
            return false;
        // The stored provider counts, since the caller's copy may be out of date. The argument's
        // provider serves only when no element was removed.
        if (!removedProvider)
            removedProvider = element.configuration->provider;
        return true;
    });
    storeElements(list);
    // With no active id the comparison is unequal too, so nothing is chosen for the user.
    if (activeConfigurationId() != configuration.id)
        return;
    const bool local = Karvex::isLocal(removedProvider.value_or(configuration.provider));
    // Say a remote configuration 1 is active, 2 is local and 3 is remote: removing 1 makes 3
    // active. If only 2 were left, no successor would be found and the active id would be cleared.
    std::optional<QUuid> successor;
    for (const Element& element : std::as_const(list)) {
        if (element.configuration && Karvex::isLocal(element.configuration->provider) == local) {
            successor = element.configuration->id;
            break;
        }
    }
    changeActiveId(successor);
}

// Only the id of the argument is used, and it must be in the stored list; otherwise the current
// choice stays and no signal is sent.
void Settings::setActiveConfiguration(const ModelConfiguration& configuration)
{
    for (const ModelConfiguration& stored : configurations()) {
        if (stored.id == configuration.id) {
            changeActiveId(stored.id);
            return;
        }
    }
}

// An empty optional leaves its field alone, while an empty string is a value and is stored. An
// unknown id writes nothing and sends no signal.
void Settings::updateConfiguration(const QUuid& id, std::optional<Karvex::Provider> provider,
    std::optional<QString> modelId, std::optional<QString> displayName, AddressChange baseURL)
{
    QList<Element> list = elements();
    for (Element& element : list) {
        if (!element.configuration || element.configuration->id != id)
            continue;
        ModelConfiguration& configuration = *element.configuration;
        if (provider)
            configuration.provider = *provider;
        if (modelId)
            configuration.modelId = std::move(*modelId);
        if (displayName)
            configuration.displayName = std::move(*displayName);
        // The address needs three outcomes because having none is itself a valid state: a plain
        // optional could not tell "leave it" from "remove it".
        switch (baseURL.kind) {
        case AddressChange::Kind::keep:
            break;
        case AddressChange::Kind::set:
            configuration.baseURL = baseURL.url;
            break;
        case AddressChange::Kind::clear:
            configuration.baseURL.reset();
            break;
        }
        storeElements(list);
        return;
    }
}

void Settings::setSelectedPromptIdString(const QString& value)
{
    m_selectedPromptIdString.set(value);
    Q_EMIT selectedPromptIdStringChanged();
}

std::optional<QUuid> Settings::selectedPromptId() const
{
    return UUID::fromText(selectedPromptIdString());
}

void Settings::setSelectedPromptId(const std::optional<QUuid>& id)
{
    setSelectedPromptIdString(id ? UUID::text(*id) : QString());
}

// A stored text that names no known language reads as `none`; the text itself is left in the
// store.
AudioLanguageOption Settings::summaryLanguage() const
{
    return AudioLanguageOption::fromRawValue(m_summaryLanguage.get()).value_or(AudioLanguageOption::none);
}

void Settings::setSummaryLanguage(AudioLanguageOption language)
{
    m_summaryLanguage.set(language.rawValue());
    Q_EMIT summaryLanguageChanged();
}

void Settings::setAutoSummarize(bool value)
{
    m_autoSummarize.set(value);
    Q_EMIT autoSummarizeChanged();
}

void Settings::setShowPromptInOutput(bool value)
{
    m_showPromptInOutput.set(value);
    Q_EMIT showPromptInOutputChanged();
}

void Settings::setFilterThinkingFromOutput(bool value)
{
    m_filterThinkingFromOutput.set(value);
    Q_EMIT filterThinkingFromOutputChanged();
}

void Settings::setShowSaveHtmlButton(bool value)
{
    m_showSaveHtmlButton.set(value);
    Q_EMIT showSaveHtmlButtonChanged();
}

void Settings::setIsAddingNewConfiguration(bool value)
{
    // This flag lives only in memory and signals only on a real change, unlike the setters for
    // stored values above.
    if (m_isAddingNewConfiguration == value)
        return;
    m_isAddingNewConfiguration = value;
    Q_EMIT isAddingNewConfigurationChanged();
}

} // namespace Summarization
