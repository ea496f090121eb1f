#include "ModelsPageFixture.h"

#include "Features/Summarization/Models/ModelsPagePresenter.h"

#include "Utilities/UUID/UUIDv6.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using Karvex::Provider;
using Summarization::ModelConfiguration;
using Summarization::ModelsPagePresenter;

namespace {

class PagePresenterTest : public ModelsPageFixture {
protected:
    void SetUp() override
    {
        ModelsPageFixture::SetUp();
        presenter = std::make_unique<ModelsPagePresenter>(summaries(), dictation());
    }

    // The titles of each shown section, local first.
    QList<QStringList> shownTitles() const
    {
        QList<QStringList> shown;
        for (const ModelsPagePresenter::Section& section : presenter->sections()) {
            QStringList titles;
            for (const ModelsPagePresenter::Row& row : section.rows)
                titles.append(row.title);
            shown.append(titles);
        }
        return shown;
    }

    ModelsPagePresenter::Row row(const QUuid& id) const
    {
        for (const ModelsPagePresenter::Section& section : presenter->sections()) {
            for (const ModelsPagePresenter::Row& row : section.rows) {
                if (row.configuration.id == id)
                    return row;
            }
        }
        ADD_FAILURE() << "no row";
        return {};
    }

    std::unique_ptr<ModelsPagePresenter> presenter;
};

TEST_F(PagePresenterTest, TheFilterMatchesNameModelOrProviderIgnoringCase)
{
    presenter->add(ModelConfiguration::make(Provider::openAI, "gpt-4o", "Team model"));
    presenter->add(ModelConfiguration::make(Provider::anthropic, "claude-opus", QString()));
    presenter->add(ModelConfiguration::make(Provider::ollama, "llama3", "Home", QUrl("http://localhost:11434")));
    struct Case {
        QString filter;
        QList<QStringList> shown;
    };
    const QList<Case> cases{
        {QString(), {{"Home"}, {"Team model", "claude-opus"}}},
        {"OPENAI", {{}, {"Team model"}}},
        {"CLAUDE", {{}, {"claude-opus"}}},
        {"team", {{}, {"Team model"}}},
        // Only the cloud list emptied: its empty state shows, local stays.
        {"home", {{"Home"}, {}}},
        // Blanks are a filter too.
        {"  ", {}},
        {"nothing at all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        presenter->setFilter(c.filter);
        EXPECT_EQ(shownTitles(), c.shown);
        EXPECT_EQ(presenter->showsNoMatches(), c.shown.isEmpty());
    }
    presenter->setFilter("home");
    const QList<ModelsPagePresenter::Section> sections = presenter->sections();
    EXPECT_EQ(sections.at(1).emptyText, "No cloud models configured \n(OpenAI, Anthropic, Google, etc)");
    EXPECT_TRUE(sections.at(0).isFirst) << "no space above Local Models while the cloud list is empty";
    presenter->setFilter(QString());
    EXPECT_FALSE(presenter->sections().at(0).isFirst);
}

TEST_F(PagePresenterTest, NoConfigurationShowsBothEmptyStates)
{
    const QList<ModelsPagePresenter::Section> sections = presenter->sections();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections.at(0).title, "Local Models");
    EXPECT_TRUE(sections.at(0).isFirst);
    EXPECT_EQ(sections.at(0).emptyText, "No local models configured \n(LMStudio, Ollama, Docker, etc)");
    EXPECT_EQ(sections.at(1).title, "Cloud Models");
}

TEST_F(PagePresenterTest, TheFirstAddedConfigurationServesSummaries)
{
    QSignalSpy changes(presenter.get(), &ModelsPagePresenter::changed);
    const ModelConfiguration first = ModelConfiguration::make(Provider::openAI, "gpt-4o", "GPT");
    const ModelConfiguration second = ModelConfiguration::make(Provider::mistral, "mistral-large", "Large");
    presenter->add(first);
    presenter->add(second);
    EXPECT_GE(changes.size(), 2);
    EXPECT_TRUE(row(first.id).isUsedBySummarization);
    EXPECT_FALSE(row(second.id).isUsedBySummarization);
    EXPECT_FALSE(row(first.id).isUsedByDictation);
}

TEST_F(PagePresenterTest, RemovingMovesOnlyTheChoicesItHeld)
{
    const ModelConfiguration a = ModelConfiguration::make(Provider::openAI, "a", "A");
    const ModelConfiguration b = ModelConfiguration::make(Provider::openAI, "b", "B");
    const ModelConfiguration c = ModelConfiguration::make(Provider::openAI, "c", "C");
    struct Case {
        const char* name;
        ModelConfiguration removed;
        std::optional<QUuid> summary;
        QString dictation;
    };
    const QList<Case> cases{
        {"the summary one", a, b.id, UUID::text(c.id)},
        {"the dictation one", c, a.id, QString()},
        {"neither", b, a.id, UUID::text(c.id)},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        summaries().setConfigurations({});
        summaries().setActiveConfigurationId(std::nullopt);
        for (const ModelConfiguration& m : {a, b, c})
            presenter->add(m);
        presenter->useForDictation(c.id);
        presenter->remove(cs.removed.id);
        EXPECT_EQ(summaries().activeConfigurationId(), cs.summary);
        EXPECT_EQ(dictation().llmCleanupConfigurationIdString(), cs.dictation);
        EXPECT_EQ(summaries().configurations().size(), 2);
    }
}

TEST_F(PagePresenterTest, UseForDictationStoresTheUpperCaseIdAndMovesTheBadge)
{
    const ModelConfiguration a = ModelConfiguration::make(Provider::openAI, "a", "A");
    const ModelConfiguration b = ModelConfiguration::make(Provider::groq, "b", "B");
    presenter->add(a);
    presenter->add(b);
    presenter->useForDictation(b.id);
    const QString stored = dictation().llmCleanupConfigurationIdString();
    EXPECT_EQ(stored.size(), 36);
    EXPECT_EQ(stored, stored.toUpper());
    EXPECT_EQ(QUuid(stored), b.id);
    EXPECT_TRUE(row(b.id).isUsedByDictation);
    EXPECT_FALSE(row(a.id).isUsedByDictation);

    dictation().setLlmCleanupConfigurationIdString("not-a-uuid");
    EXPECT_FALSE(row(a.id).isUsedByDictation);
    EXPECT_FALSE(row(b.id).isUsedByDictation);
}

TEST_F(PagePresenterTest, AnEditKeepsIdDatePlaceAndDropsAnUnusedAddress)
{
    const ModelConfiguration local
        = ModelConfiguration::make(Provider::ollama, "llama3", "Llama", QUrl("http://localhost:11434"));
    const ModelConfiguration other = ModelConfiguration::make(Provider::openAI, "gpt-4o", "GPT");
    presenter->add(local);
    presenter->add(other);

    presenter->applyEdit(local.id, ModelConfiguration::make(Provider::anthropic, "claude-opus", "Claude"));
    QList<ModelConfiguration> stored = summaries().configurations();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).id, local.id);
    EXPECT_EQ(stored.at(0).dateCreated, local.dateCreated);
    EXPECT_EQ(stored.at(0).provider, Provider::anthropic);
    EXPECT_EQ(stored.at(0).modelId, "claude-opus");
    EXPECT_EQ(stored.at(0).baseURL, std::nullopt);
    EXPECT_EQ(shownTitles(), (QList<QStringList>{{}, {"Claude", "GPT"}}));

    presenter->applyEdit(local.id,
        ModelConfiguration::make(Provider::lmStudio, "qwen", "Qwen", QUrl("http://127.0.0.1:1234")));
    stored = summaries().configurations();
    EXPECT_EQ(stored.at(0).id, local.id);
    EXPECT_EQ(stored.at(0).baseURL, QUrl("http://127.0.0.1:1234"));
    EXPECT_EQ(shownTitles(), (QList<QStringList>{{"Qwen"}, {"GPT"}}));
}

} // namespace
