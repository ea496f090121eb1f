#pragma once

#include <QWidget>

class QAbstractItemModel;
class QLabel;
class QListView;

namespace Views {

// A thin strip that lists the rows of a model under a title, one line each,
// and hides itself while the model has none: what waits its turn, shown
// where the user looks anyway. It owns no data.
class QueueStrip : public QWidget {
    Q_OBJECT

public:
    QueueStrip(QAbstractItemModel& model, const QString& title, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }

private:
    void follow();

    QAbstractItemModel& m_model;
    QLabel* m_title;
    QListView* m_list;
};

} // namespace Views
