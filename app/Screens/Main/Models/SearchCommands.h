#pragma once

#include <QObject>

// The Edit menu's search items, heard by the transcript window's search
// field: one application-wide object, so nothing listens when no transcript
// is open. Main thread.
class SearchCommands : public QObject {
    Q_OBJECT

public:
    static SearchCommands& shared();

Q_SIGNALS:
    void showSearch();
    void searchNext();
    void searchPrev();
};
