#pragma once

#include "Features/Summarization/Models/ModelConfigDialogState.h"
#include "Models/Settings/Summarization/ModelConfiguration.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace Dictation::Models {
class Settings;
}

namespace Summarization {

class Settings;

// The "Intelligence Models" page without widgets: the filtered local and
// cloud sections, each row's marks, and what the row's controls and the
// sheets' Done change. Stores nothing of its own; the configurations and the
// summary choice are the summary settings', the clean-up choice the
// dictation settings'. Main thread.
class ModelsPagePresenter : public QObject {
    Q_OBJECT

public:
    using ConfigurationType = ModelConfigDialogState::ConfigurationType;

    struct Row {
        ModelConfiguration configuration;
        // The display name, or the model id when it has none.
        QString title;
        QString providerName;
        bool isUsedByDictation = false;
        bool isUsedBySummarization = false;
    };

    struct Section {
        ConfigurationType type;
        QString title;
        QList<Row> rows;
        // No space above its header.
        bool isFirst = false;
        // Shown when `rows` is empty.
        QString emptyText;
    };

    ModelsPagePresenter(Settings& settings, Dictation::Models::Settings& dictation, QObject* parent = nullptr);

    const QString& filter() const { return m_filter; }
    void setFilter(const QString& filter);

    // Local then cloud; none when a filter leaves both empty.
    QList<Section> sections() const;
    // "No matching models" stands in for both sections.
    bool showsNoMatches() const;
    static QString noMatchesText();

    void useForSummarization(const QUuid& id);
    void useForDictation(const QUuid& id);
    void remove(const QUuid& id);
    // What the sheets' Done does.
    void add(const ModelConfiguration& saved);
    // Keeps the edited entry's id, date and place; a cloud result loses the
    // server address it no longer uses.
    void applyEdit(const QUuid& id, const ModelConfiguration& saved);

    std::optional<ModelConfiguration> configuration(const QUuid& id) const;

Q_SIGNALS:
    // Anything a redraw shows may differ.
    void changed();

private:
    QList<Row> rows(bool local) const;
    bool matches(const ModelConfiguration& configuration) const;

    Settings& m_settings;
    Dictation::Models::Settings& m_dictation;
    QString m_filter;
};

} // namespace Summarization
