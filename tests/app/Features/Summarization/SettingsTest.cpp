/*
 * Exercises the summarization settings section over a JSON settings file: edits of the model list,
 * the choice of the active model, address changes, the stored form, and elements that cannot be
 * read as a model. The fixture builds one store and one section on top of it for each test. Edits
 * go through the section, and the outcome is checked either through its getters or through a
 * second store opened on the same path, which sees what has reached the disk. Some tests go the
 * other way and put raw values into the store for the section to read.
 */
#include "FileSystem/RelocatedHome.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

using Karvex::Provider;
using Summarization::ModelConfiguration;

namespace {

const QString configurationsKey = QStringLiteral("summarization.configurations");
const QString activeKey = QStringLiteral("summarization.active_configuration_id");

// The lower-cased name serves as the model id and the name itself as the display name, so "Router"
// gives the model id "router". Each call is expected to yield its own id; tests that need two
// models with one id copy it over afterwards.
ModelConfiguration configuration(Provider provider, const char* name, std::optional<QUrl> address = std::nullopt)
{
    return ModelConfiguration::make(provider, QString::fromUtf8(name).toLower(), QString::fromUtf8(name), address);
}

// The section over a settings file in a fresh ORVANTA_HOME, read back from
// disk by a second store where the test looks at what was written.
class SummarizationSettingsTest : public RelocatedHome {
protected:
    void SetUp() override
    {
        // The base goes first because path() is built from its home().
        RelocatedHome::SetUp();
        m_store = SettingsStore::atPath(path());
        m_settings = std::make_unique<Summarization::Settings>(*m_store);
    }

    QString path() const { return home() + QStringLiteral("/config/settings.json"); }
    Summarization::Settings& settings() { return *m_settings; }
    SettingsStore& store() { return *m_store; }

    // The stored list as another process would read it.
    QJsonArray storedList() const
    {
        const auto reread = SettingsStore::atPath(path());
        // A missing key becomes an empty byte array, which parses to a null document and so to an
        // empty array. Tests that index into the result assert its size first.
        return QJsonDocument::fromJson(reread->dataValue(configurationsKey).value_or(QByteArray())).array();
    }

    // Ids in list order with repeats kept, so a comparison catches a wrong order as well as a
    // wrong set.
    QList<QUuid> ids()
    {
        QList<QUuid> result;
        for (const ModelConfiguration& stored : settings().configurations())
            result.append(stored.id);
        return result;
    }

private:
    std::unique_ptr<SettingsStore> m_store;
    // Declared after the store it refers to: members are destroyed in reverse order, so the
    // section goes first.
    std::unique_ptr<Summarization::Settings> m_settings;
};

TEST_F(SummarizationSettingsTest, AFreshInstallHasNoModelAndTheDefaultSwitches)
{
    EXPECT_TRUE(settings().configurations().isEmpty());
    EXPECT_EQ(settings().activeConfigurationId(), std::nullopt);
    EXPECT_EQ(settings().activeConfiguration(), std::nullopt);
    EXPECT_EQ(settings().selectedPromptId(), std::nullopt);
    EXPECT_EQ(settings().summaryLanguage(), AudioLanguageOption::none);
    EXPECT_FALSE(settings().autoSummarize());
    EXPECT_FALSE(settings().showPromptInOutput());
    EXPECT_TRUE(settings().filterThinkingFromOutput());
    // Checked after all the getters have run, so a getter that wrote its default back to the store
    // would show up here as a key.
    EXPECT_TRUE(store().keys().isEmpty());
}

TEST_F(SummarizationSettingsTest, TheFirstAddedModelBecomesActiveAndTheSecondDoesNot)
{
    // Both spies exist before the first addition and their counts add up: the list count goes from
    // 1 to 2, while the active count stays at 1 because the second addition leaves the choice
    // alone.
    QSignalSpy listChanges(&settings(), &Summarization::Settings::configurationsChanged);
    QSignalSpy activeChanges(&settings(), &Summarization::Settings::activeConfigurationIdStringChanged);
    const ModelConfiguration first = configuration(Provider::ollama, "Llama", QUrl("http://localhost:11434"));
    const ModelConfiguration second = configuration(Provider::openAI, "GPT");

    settings().addConfiguration(first);
    EXPECT_EQ(listChanges.size(), 1);
    EXPECT_EQ(activeChanges.size(), 1);
    settings().addConfiguration(second);
    EXPECT_EQ(listChanges.size(), 2);
    EXPECT_EQ(activeChanges.size(), 1);

    EXPECT_EQ(settings().configurations(), (QList<ModelConfiguration>{first, second}));
    EXPECT_EQ(settings().activeConfiguration(), first);
    settings().setActiveConfiguration(second);
    EXPECT_EQ(settings().activeConfiguration(), second);
    // One the list does not hold changes nothing.
    settings().setActiveConfiguration(configuration(Provider::groq, "Other"));
    EXPECT_EQ(settings().activeConfiguration(), second);
}

TEST_F(SummarizationSettingsTest, AnActiveIdNamingNoModelIsKeptByTheNextAddition)
{
    // A random id that matches no model. The addition does not replace it, so a new model becomes
    // active when no id is set, not when the set id fails to resolve. The id and the resolved
    // model therefore have to be checked separately.
    const QUuid gone = QUuid::createUuid();
    settings().setActiveConfigurationId(gone);
    const ModelConfiguration added = configuration(Provider::openAI, "GPT");
    settings().addConfiguration(added);
    EXPECT_EQ(settings().activeConfigurationId(), gone);
    EXPECT_EQ(settings().activeConfiguration(), std::nullopt);
}

// One removal: the list before it, the active model, the model removed and what should be left.
// With "LAB", A active and A removed, the list becomes "LB" and B becomes active.
struct RemovalCase {
    // Becomes the suffix of the test's name, where gtest accepts letters, digits and underscores
    // but no spaces.
    const char* name;
    // Models by letter: L and M local, A and B cloud; "a" repeats A's id.
    const char* list;
    char active;
    char removed;
    const char* remaining;
    // '-' for none.
    char activeAfter;
};

class RemovalTest : public SummarizationSettingsTest, public ::testing::WithParamInterface<RemovalCase> { };

TEST_P(RemovalTest, LeavesTheExpectedModelActive)
{
    const RemovalCase& c = GetParam();
    std::map<char, ModelConfiguration> models{
        {'L', configuration(Provider::ollama, "Llama")},
        {'M', configuration(Provider::lmStudio, "Mistral local")},
        {'A', configuration(Provider::openAI, "GPT")},
        {'B', configuration(Provider::anthropic, "Claude")},
    };
    ModelConfiguration twin = configuration(Provider::groq, "Twin");
    // The twin differs from A in provider and name but carries A's id, so only a removal that goes
    // by id takes both.
    twin.id = models.at('A').id;
    models.emplace('a', twin);
    QList<ModelConfiguration> list;
    for (const char* letter = c.list; *letter; ++letter)
        list.append(models.at(*letter));
    settings().setConfigurations(list);
    // The list has to be stored first, since choosing a model that the list does not hold changes
    // nothing.
    settings().setActiveConfiguration(models.at(c.active));

    settings().removeConfiguration(models.at(c.removed));

    QList<QUuid> expected;
    for (const char* letter = c.remaining; *letter; ++letter)
        expected.append(models.at(*letter).id);
    // Compared by id, so 'A' and 'a' count as the same here; the case that holds both expects
    // neither to remain.
    EXPECT_EQ(ids(), expected);
    if (c.activeAfter == '-') {
        EXPECT_EQ(settings().activeConfigurationId(), std::nullopt);
        // Read through a second store, so the cleared choice must have reached the file and not
        // just the section.
        EXPECT_EQ(SettingsStore::atPath(path())->stringValue(activeKey), QString());
    } else {
        EXPECT_EQ(settings().activeConfigurationId(), models.at(c.activeAfter).id);
    }
}

// When the active model goes, its successor must be of the same kind, local or cloud. In "BLA" the
// cloud model B is removed, the local L is passed over and A becomes active; in "LAB" without L no
// local model is left, so nothing is active even though two cloud models remain. Removing a model
// that is not active leaves the choice as it was.
INSTANTIATE_TEST_SUITE_P(Cases, RemovalTest,
    ::testing::Values(RemovalCase{"activeCloudGoesToTheNextCloud", "LAB", 'A', 'A', "LB", 'B'},
        RemovalCase{"activeCloudSkipsAnEarlierLocal", "BLA", 'B', 'B', "LA", 'A'},
        RemovalCase{"activeLocalWithoutAnotherLocalLeavesNone", "LAB", 'L', 'L', "AB", '-'},
        RemovalCase{"activeLocalGoesToTheNextLocal", "ALBM", 'L', 'L', "ABM", 'M'},
        RemovalCase{"theLastModel", "A", 'A', 'A', "", '-'},
        RemovalCase{"aModelThatIsNotActive", "LAB", 'L', 'B', "LA", 'L'},
        RemovalCase{"twoModelsWithOneIdGoTogether", "AaL", 'L', 'A', "L", 'L'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummarizationSettingsTest, AnUpdateChangesTheFirstOfTwoEqualIdsInItsPlace)
{
    const ModelConfiguration before = configuration(Provider::ollama, "Llama", QUrl("http://localhost:11434"));
    ModelConfiguration twin = configuration(Provider::openAI, "GPT");
    twin.id = before.id;
    const ModelConfiguration other = configuration(Provider::groq, "Groq");
    // The model to update sits in the middle, with its twin behind it. This shows both that the
    // first match is the one changed and that it keeps its index.
    settings().setConfigurations({other, before, twin});
    settings().setActiveConfiguration(other);
    // Created after the active model is set, so it counts signals from the update alone.
    QSignalSpy activeChanges(&settings(), &Summarization::Settings::activeConfigurationIdStringChanged);

    // The absent name and the omitted address change mean "leave as it is", which the checks on
    // displayName and baseURL below confirm.
    settings().updateConfiguration(before.id, Provider::lmStudio, QStringLiteral("qwen"), std::nullopt);

    const QList<ModelConfiguration> after = settings().configurations();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], other);
    EXPECT_EQ(after[1].id, before.id);
    EXPECT_EQ(after[1].provider, Provider::lmStudio);
    EXPECT_EQ(after[1].modelId, QStringLiteral("qwen"));
    EXPECT_EQ(after[1].displayName, before.displayName);
    EXPECT_EQ(after[1].baseURL, before.baseURL);
    EXPECT_EQ(after[1].dateCreated, before.dateCreated);
    EXPECT_EQ(after[2], twin);
    EXPECT_EQ(activeChanges.size(), 0);

    // An id that no model has changes nothing.
    const QJsonArray stored = storedList();
    settings().updateConfiguration(QUuid::createUuid(), Provider::xAI, QStringLiteral("grok"), QStringLiteral("G"));
    EXPECT_EQ(storedList(), stored);
}

TEST_F(SummarizationSettingsTest, AnUpdateKeepsSetsOrClearsTheAddress)
{
    using Change = Summarization::Settings::AddressChange;
    const QUrl local("http://localhost:11434");
    const QUrl moved("http://192.168.1.20:8080/v1");
    // Keep and set are tried both with and without an address to start from, since an absent
    // address must neither appear by itself nor block a new one.
    const struct {
        std::optional<QUrl> start;
        Change change;
        std::optional<QUrl> expected;
    } cases[] = {
        {local, Change::keep(), local},
        {std::nullopt, Change::keep(), std::nullopt},
        {local, Change::set(moved), moved},
        {std::nullopt, Change::set(moved), moved},
        {local, Change::clear(), std::nullopt},
    };
    for (const auto& c : cases) {
        const ModelConfiguration stored = configuration(Provider::ollama, "Llama", c.start);
        settings().setConfigurations({stored});
        // Provider and model id are absent and stay untouched. The new name is there to prove that
        // the update was applied, even in the cases where the address is meant to stay the same.
        settings().updateConfiguration(stored.id, std::nullopt, std::nullopt, QStringLiteral("Renamed"), c.change);
        const QList<ModelConfiguration> after = settings().configurations();
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after[0].baseURL, c.expected) << int(c.change.kind);
        EXPECT_EQ(after[0].displayName, QStringLiteral("Renamed"));
        EXPECT_EQ(after[0].modelId, stored.modelId);
    }
}

TEST_F(SummarizationSettingsTest, TheListIsStoredAsCompactJsonWithUpperCaseIdsAndDatesFrom2001)
{
    ModelConfiguration cloud = configuration(Provider::openRouter, "Router");
    // This moment is one day and 1.5 seconds after the start of 2001 in UTC: 86400 + 1.5 =
    // 86401.5, the number expected in the file below. The half second shows that fractions are
    // stored too.
    cloud.dateCreated = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), QTimeZone::utc());
    const ModelConfiguration local = configuration(Provider::ollama, "Llama", QUrl("http://localhost:11434"));
    settings().addConfiguration(cloud);
    settings().addConfiguration(local);

    const QByteArray data = SettingsStore::atPath(path())->dataValue(configurationsKey).value_or(QByteArray());
    // Parsing the bytes and writing them again in compact form must give the same bytes.
    // QJsonObject keeps its keys sorted, so this covers the key order as well as the lack of white
    // space.
    EXPECT_EQ(data, QJsonDocument(QJsonDocument::fromJson(data).array()).toJson(QJsonDocument::Compact));
    const QJsonArray list = storedList();
    ASSERT_EQ(list.size(), 2);
    const QJsonObject first = list[0].toObject();
    EXPECT_EQ(first.value("id").toString(), cloud.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(first.value("provider").toString(), QStringLiteral("openRouter"));
    EXPECT_EQ(first.value("modelId").toString(), QStringLiteral("router"));
    EXPECT_EQ(first.value("displayName").toString(), QStringLiteral("Router"));
    // An absent address leaves the key out altogether instead of storing a null or an empty text.
    EXPECT_FALSE(first.contains("baseURL"));
    EXPECT_DOUBLE_EQ(first.value("dateCreated").toDouble(), 86401.5);
    EXPECT_EQ(list[1].toObject().value("baseURL").toString(), QStringLiteral("http://localhost:11434"));
    // The first model added became active, and its id is stored in the same upper-case form
    // without braces as in the list.
    EXPECT_EQ(SettingsStore::atPath(path())->stringValue(activeKey), cloud.id.toString(QUuid::WithoutBraces).toUpper());

    // Read back by a fresh section, field for field.
    const auto rereadStore = SettingsStore::atPath(path());
    Summarization::Settings reread(*rereadStore);
    EXPECT_EQ(reread.configurations(), (QList<ModelConfiguration>{cloud, local}));
}

// Each parameter is the JSON text of one list element that is a valid object but cannot be read as
// a model.
class UnreadableElementTest : public SummarizationSettingsTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(UnreadableElementTest, IsSkippedAndWrittenBackUnchangedInItsPlace)
{
    const ModelConfiguration before = configuration(Provider::openAI, "GPT");
    const ModelConfiguration after = configuration(Provider::groq, "Groq");
    const QJsonObject unreadable = QJsonDocument::fromJson(GetParam()).object();
    // Text that does not parse would give an empty object, and the test would then run on
    // something other than the element it was given.
    ASSERT_FALSE(unreadable.isEmpty());
    // Written straight into the store, with the unreadable element between two good ones, and in
    // indented form.
    store().setData(configurationsKey, QJsonDocument(QJsonArray{before.toJson(), unreadable, after.toJson()}).toJson());
    // Taken before any edit and in compact form, so the later comparison covers the content,
    // nested values included, and not the layout.
    const QByteArray element = QJsonDocument(storedList()[1].toObject()).toJson(QJsonDocument::Compact);

    EXPECT_EQ(settings().configurations(), (QList<ModelConfiguration>{before, after}));

    const ModelConfiguration added = configuration(Provider::mistral, "Mistral");
    // The stored list goes from before, unreadable, after to unreadable, after, added: the
    // addition goes to the end, the removal takes the first, and the update changes a model behind
    // the unreadable element. That is why the element is looked for at index 0 below, with three
    // elements in the file but two in the section.
    settings().addConfiguration(added);
    settings().removeConfiguration(before);
    settings().updateConfiguration(after.id, std::nullopt, QStringLiteral("llama-3.3"), std::nullopt);

    const QJsonArray list = storedList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(QJsonDocument(list[0].toObject()).toJson(QJsonDocument::Compact), element);
    EXPECT_EQ(settings().configurations().size(), 2);
    EXPECT_EQ(settings().configurations().value(0).modelId, QStringLiteral("llama-3.3"));
    EXPECT_EQ(settings().configurations().value(1), added);
}

// The three elements fail for different reasons: a provider that is not known, a missing model id,
// and an address whose bracketed host is not closed. The first also carries a nested extra field,
// which has to survive the rewriting.
INSTANTIATE_TEST_SUITE_P(Elements, UnreadableElementTest,
    ::testing::Values(R"({"id":"6F1C1F5E-27A4-4A57-9C33-2A4B3E9B0C11","provider":"futureAI","modelId":"f",
                          "displayName":"Future","dateCreated":1,"extra":{"kept":[1,2]}})",
        R"({"id":"6F1C1F5E-27A4-4A57-9C33-2A4B3E9B0C12","provider":"openAI","displayName":"No model",
            "dateCreated":1})",
        R"({"id":"6F1C1F5E-27A4-4A57-9C33-2A4B3E9B0C13","provider":"ollama","modelId":"m","displayName":"Bad",
            "baseURL":"http://[::1","dateCreated":1})"));

TEST_F(SummarizationSettingsTest, LowerCaseIdsReadAsTheSameModel)
{
    const ModelConfiguration stored = configuration(Provider::ollama, "Llama");
    QJsonObject element = stored.toJson();
    // Replaces the upper-case id that toJson() wrote. The active key below gets the lower-case
    // form too, so neither the list nor the choice may depend on letter case.
    element.insert("id", stored.id.toString(QUuid::WithoutBraces).toLower());
    store().setData(configurationsKey, QJsonDocument(QJsonArray{element}).toJson());
    store().setString(activeKey, stored.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(settings().activeConfiguration(), stored);
}

TEST_F(SummarizationSettingsTest, TheSummaryLanguageReadsKnownCodesOnly)
{
    // Codes match by exact case, so "de" is German but "DE" is not; whatever is not recognized
    // reads as none.
    const struct {
        const char* stored;
        AudioLanguageOption expected;
    } cases[] = {{"xx", AudioLanguageOption::none}, {"de", AudioLanguageOption::german},
        {"DE", AudioLanguageOption::none}, {"default", AudioLanguageOption::none}};
    for (const auto& c : cases) {
        // The section was built before these writes, so its getter has to follow the store and not
        // a value taken at construction.
        store().setString(QStringLiteral("summarization.summary_language"), QString::fromUtf8(c.stored));
        EXPECT_EQ(settings().summaryLanguage(), c.expected) << c.stored;
    }
    settings().setSummaryLanguage(AudioLanguageOption::russian);
    EXPECT_EQ(SettingsStore::atPath(path())->stringValue(QStringLiteral("summarization.summary_language")),
        QStringLiteral("ru"));
}

} // namespace
