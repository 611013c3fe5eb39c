// The host's seams to the user: one prompt function for every message and question, the
// folder-browse dialog, the wait cursor and the opening of a folder in the file
// browser. The application binds them to its message box and dialogs at start-up; tests
// bind them to answers of their own. Until bound, a prompt is written to stderr and
// answered with its first button, no folder is chosen, and folders open through the
// desktop services.
//
// Threads: GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

enum class PromptButtons { Ok, YesNo, YesNoCancel };
enum class PromptIcon { None, Question, Information, Warning };

enum PromptAnswer : int {
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

struct HostUi {
    // text, caption (empty: the application's title), buttons, icon → answer
    std::function<int(const std::string&, const std::string&, PromptButtons, PromptIcon)> prompt;
    // The folder picked below the start folder, or none when the user cancelled.
    std::function<std::optional<std::string>(const std::string&)> browseFolder;
    std::function<void(bool)> waitCursor;
    // Opens a local folder in the file browser (never through a shell command).
    std::function<bool(const std::string&)> openFolder;
};

HostUi& GetHostUi();

int Prompt(const std::string& text, const std::string& caption = std::string(),
           PromptButtons buttons = PromptButtons::Ok, PromptIcon icon = PromptIcon::None);

// Shows the wait cursor for its lifetime.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
