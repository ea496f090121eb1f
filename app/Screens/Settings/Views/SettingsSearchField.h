#pragma once

#include "Models/Settings/SettingsSection.h"

#include <QLineEdit>

class QAbstractItemView;
class QCompleter;
class SettingsSuggestionsModel;

// The "Search Settings" field over the sidebar. While it holds text, a
// popup under it suggests the matching settings (title, and the page that
// holds it as a caption); the keyboard moves through them and Return
// chooses. Choosing one announces its page and empties the field.
class SettingsSearchField : public QLineEdit {
    Q_OBJECT

public:
    explicit SettingsSearchField(QWidget* parent = nullptr);

    SettingsSuggestionsModel& suggestions() { return *m_suggestions; }
    QAbstractItemView* popup() const;

    // Chooses the suggestion in `row` of the suggestions.
    void choose(int row);

Q_SIGNALS:
    void chosen(SettingsSection section);

private:
    void showSuggestions(const QString& text);
    void chooseSection(SettingsSection section);

    SettingsSuggestionsModel* m_suggestions;
    QCompleter* m_completer;
};
