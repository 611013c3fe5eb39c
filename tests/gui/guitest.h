// Helpers of the GUI test programs: one application object for the whole program, and
// answers to the message boxes that the code under test opens (real boxes, found as
// the active modal window and clicked).
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

namespace guitest {

// Makes the program's application object before the first test; a test program may
// define its own (the default is a plain QApplication).
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);

// Waits (processing events) until the condition holds or about 10 s have passed.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// Answers the next message box with button; records its text, caption and icon.
class CBoxAnswerer {
public:
    explicit CBoxAnswerer(QMessageBox::StandardButton button);
    ~CBoxAnswerer();

    // Answers each further box with the given buttons in turn.
    void Then(QMessageBox::StandardButton button);

    int Count() const;
    QString Text(int index = 0) const;
    QString Caption(int index = 0) const;
    QMessageBox::Icon Icon(int index = 0) const;

private:
    struct TState;
    std::shared_ptr<TState> m_state;
};

// Runs an action once on each modal window other than a message box that comes up
// while the handler lives (the windows of a command that runs a modal loop).
class CModalHandler {
public:
    explicit CModalHandler(std::function<void(QWidget*)> action);
    ~CModalHandler();
    // Windows handled so far.
    int Count() const;

private:
    struct TState;
    std::unique_ptr<TState> m_state;
};

} // namespace guitest
