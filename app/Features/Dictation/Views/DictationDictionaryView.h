#pragma once

#include <QWidget>

namespace SettingsSections {
class DictationDictionary;
}

namespace Views {
class EditableTermsListView;
}

namespace Dictation::Views {

// The dictation dictionary on the Dictation settings page: the shared term
// list editor with the dictionary's texts, each change stored through the
// dictionary.
class DictationDictionaryView : public QWidget {
    Q_OBJECT
public:
    explicit DictationDictionaryView(SettingsSections::DictationDictionary& dictionary, QWidget* parent = nullptr);

    ::Views::EditableTermsListView* editor() const { return m_editor; }

private:
    ::Views::EditableTermsListView* m_editor;
};

} // namespace Dictation::Views
