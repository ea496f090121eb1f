#pragma once

#include <QString>

#include <memory>

// A modal alert with one button, as the fatal path and the log collector's
// feedback show it.
struct ModalAlert {
    enum class Style { Informational, Warning, Critical };

    Style style = Style::Informational;
    QString message; // shown whole and as plain text
    QString informativeText;
    QString button;
};

// Shows modal alerts. The views layer installs a message-box presenter at
// start-up; until then (and in headless runs) alerts go to standard error and
// are dismissed at once.
class ModalAlertPresenter {
public:
    virtual ~ModalAlertPresenter() = default;

    // Called on the main thread; returns once the user dismissed the alert.
    virtual void runModal(const ModalAlert& alert) = 0;

    // False for a presenter that may run on any thread (it shows nothing),
    // so a worker never waits on a main thread that may be waiting on it.
    virtual bool needsMainThread() const { return true; }

    static std::shared_ptr<ModalAlertPresenter> shared();
    // Installs `presenter` as the shared one; nullptr restores the headless one.
    static void setShared(std::shared_ptr<ModalAlertPresenter> presenter);
};
