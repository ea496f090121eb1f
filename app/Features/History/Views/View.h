#pragma once

#include <QWidget>

class QListView;
class Settings;

namespace Model {
class Main;
}

namespace History {

class ListModel;
class Model;

// The history sidebar: the past jobs, newest first; activating one makes it
// the job on screen.
class View : public QWidget {
    Q_OBJECT

public:
    View(::Model::Main& main, Settings& settings, Model& history, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    ListModel* listModel() const { return m_model; }

    // Opens the job of `row` as the job on screen.
    void open(int row);

private:
    ::Model::Main& m_main;
    Settings& m_settings;
    ListModel* m_model;
    QListView* m_list;
    // The job being opened, so that a second click does not open it twice.
    QString m_opening;
};

} // namespace History
