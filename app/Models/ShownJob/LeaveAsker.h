#pragma once

#include <QString>

#include <optional>

namespace Model {

// Asks the user the main window's questions (whether to leave a job that
// still works, whether to delete); tests give a fake.
class LeaveAsker {
public:
    // A question with a confirming and a cancelling answer, and optionally a
    // box for not being asked again.
    struct Question {
        QString title;
        QString message;
        QString confirm;
        QString cancel;
        // The confirming answer destroys something.
        bool destructive = false;
        // The box's text; none shows no box.
        std::optional<QString> suppression;
    };
    // A message with one "OK" button.
    struct Notice {
        QString title;
        QString message;
    };
    struct Answer {
        bool confirmed = false;
        // The box was ticked.
        bool suppress = false;
    };

    virtual ~LeaveAsker() = default;
    // True for "Leave", false for "Stay".
    virtual bool askToLeave(const QString& title, const QString& message) = 0;
    // Any other question; by default asked as the leave question.
    virtual Answer ask(const Question& question) { return {askToLeave(question.title, question.message), false}; }
    // Tells of a failure; returns once the user closed it. By default asked
    // as a question with only "OK".
    virtual void tell(const Notice& notice) { ask({notice.title, notice.message, QStringLiteral("OK"), {}, false, {}}); }
};

} // namespace Model
