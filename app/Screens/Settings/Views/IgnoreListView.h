#pragma once

#include <QWidget>

class TermsListModel;

namespace SettingsSections {
class IgnoreList;
}

namespace Views {
class EditableTermsListView;
}

// The Ignore List page: the shared term-list editor over the ignore list,
// with this page's texts and icon.
class IgnoreListView : public QWidget {
    Q_OBJECT

public:
    explicit IgnoreListView(SettingsSections::IgnoreList& ignoreList, QWidget* parent = nullptr);

    TermsListModel& model() const { return *m_model; }
    Views::EditableTermsListView* editor() const { return m_editor; }

private:
    TermsListModel* m_model;
    Views::EditableTermsListView* m_editor;
};
