// GUI test helpers (see guitest.h): the application object comes up before the first
// test and goes after the last.
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <vector>

namespace guitest {

namespace {

// Makes the single application object before the first test and destroys it after the last,
// through gtest's global environment hooks.
class TApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = MakeApplication(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    // argc and argv are members because QApplication keeps references to them for its whole
    // lifetime; locals of SetUp would dangle.
    int m_argc = 1;
    char m_name[16] = "corvexa_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// Registering at static initialisation runs before RUN_ALL_TESTS. gtest takes ownership of the
// environment and deletes it at exit.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

} // namespace

// The weak definition gives way to a strong one in any test program that defines its own
// MakeApplication.
__attribute__((weak)) std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}

// The condition is checked before any waiting, so a condition that already holds returns true at
// once. Each pass then processes events for at most 20 ms, so the timeout can be exceeded by up to
// that much.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Shared state of one answerer. The timer lives inside it, so destroying the state stops the timer
// and drops its connection with it.
struct CBoxAnswerer::TState {
    struct TSeen {
        QString text;
        QString caption;
        QMessageBox::Icon icon;
    };
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<TSeen> seen;
    QPointer<QMessageBox> last;
    QTimer timer;
};

CBoxAnswerer::CBoxAnswerer(QMessageBox::StandardButton button) : m_state(std::make_shared<TState>())
{
    m_state->answers.push_back(button);
    m_state->timer.setInterval(10);
    // The lambda holds a raw pointer to the state, which is safe only because the timer is
    // destroyed together with the state.
    QObject::connect(&m_state->timer, &QTimer::timeout, [state = m_state.get()] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box is skipped if it is the one already answered. This prevents clicking the same box
        // twice while it closes. When that box is deleted the QPointer becomes null and a new box
        // at the same address is still answered. A box is also skipped when no answers are queued.
        if (!box || box == state->last || state->answers.empty() || !box->isVisible())
            return;
        state->last = box;
        state->seen.push_back({box->text(), box->windowTitle(), box->icon()});
        // The answer is used up even when the box lacks that button, so a wrong box does not shift
        // later answers onto the wrong boxes.
        QAbstractButton* answer = box->button(state->answers.front());
        state->answers.pop_front();
        if (answer)
            answer->click();
        else
            ADD_FAILURE() << "message box without the expected button: " << box->text().toStdString();
    });
    m_state->timer.start();
}

CBoxAnswerer::~CBoxAnswerer() = default;

void CBoxAnswerer::Then(QMessageBox::StandardButton button)
{
    m_state->answers.push_back(button);
}

int CBoxAnswerer::Count() const
{
    return static_cast<int>(m_state->seen.size());
}

QString CBoxAnswerer::Text(int index) const
{
    // An index at or past Count() gives an empty string rather than reading past the records.
    return index < Count() ? m_state->seen[index].text : QString();
}

QString CBoxAnswerer::Caption(int index) const
{
    return index < Count() ? m_state->seen[index].caption : QString();
}

QMessageBox::Icon CBoxAnswerer::Icon(int index) const
{
    return index < Count() ? m_state->seen[index].icon : QMessageBox::NoIcon;
}

struct CModalHandler::TState {
    std::function<void(QWidget*)> action;
    QTimer timer;
    QPointer<QWidget> last;
    bool busy = false;
    int count = 0;
};

CModalHandler::CModalHandler(std::function<void(QWidget*)> action) : m_state(std::make_unique<TState>())
{
    m_state->action = std::move(action);
    m_state->timer.setInterval(10);
    QObject::connect(&m_state->timer, &QTimer::timeout, [state = m_state.get()] {
        QWidget* modal = QApplication::activeModalWidget();
        // Message boxes are left to CBoxAnswerer. busy stops a nested modal loop started by the
        // action from handling a window again, because the timer keeps firing inside that loop.
        if (!modal || modal == state->last || state->busy || qobject_cast<QMessageBox*>(modal))
            return;
        // The action may run a modal loop of its own; the window is handled once.
        state->busy = true;
        state->last = modal;
        ++state->count;
        state->action(modal);
        state->busy = false;
    });
    m_state->timer.start();
}

CModalHandler::~CModalHandler() = default;

int CModalHandler::Count() const
{
    return m_state->count;
}

} // namespace guitest
