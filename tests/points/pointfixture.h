// The fixture of the point window tests: a protocol object of the framework with
// devices whose point tables the tests fill, reporting to a real sink and its GUI-thread
// hub, and answers to the modal dialogs the windows open.
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app/sinkhub.h"
#include "host/sink/callback.h"
#include "tests/framework/pointfakes.h"
#include "tests/gui/guitest.h"

namespace pointwndtest {

// A role with devices: device i is "站<i+1>".
class CDeviceRole : public pointtest::CFakeRole {
public:
    explicit CDeviceRole(ProtocolKind kind) : CFakeRole(kind) {}
    ~CDeviceRole() override { m_devices.clear(); }

    pointtest::CFakeDevice* AddDevice()
    {
        m_devices.push_back(
            std::make_unique<pointtest::CFakeDevice>(this, "站" + std::to_string(m_devices.size() + 1)));
        return m_devices.back().get();
    }
    int32_t GetDeviceCount() override { return int32_t(m_devices.size()); }
    IDevice* GetDevice(int32_t index) override
    {
        return index >= 0 && size_t(index) < m_devices.size() ? m_devices[size_t(index)].get() : nullptr;
    }

    std::vector<std::unique_ptr<pointtest::CFakeDevice>> m_devices;
};

// Fills a manager with points of the numbers given.
inline void AddPoints(IInfoMgr& manager, const std::vector<int32_t>& numbers)
{
    for (int32_t number : numbers)
        manager.GetOrCreateInfo(number);
}

inline std::vector<int32_t> Numbers(int32_t count, int32_t first = 0)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < count; ++i)
        numbers.push_back(first + i);
    return numbers;
}

// A sink whose posted messages reach its listeners on the GUI thread.
class CSinkFixture {
public:
    CSinkFixture() : m_hub(std::make_unique<CSinkHub>([](int32_t) {})), m_sink(std::make_unique<CallBack>(m_hub.get()))
    {
        m_hub->SetSink(m_sink.get());
    }
    ~CSinkFixture()
    {
        m_hub->RemovePosted();
        m_hub->SetSink(nullptr);
    }
    CallBack* Sink() const { return m_sink.get(); }

private:
    std::unique_ptr<CSinkHub> m_hub;
    std::unique_ptr<CallBack> m_sink;
};

// Runs the handler on the next modal dialog of type D once it shows; the handler closes it.
template <class D>
void OnModal(std::function<void(D*)> handler)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            handler(dialog);
        }
    });
    timer->start();
}

// The class name of the next modal dialog, which is rejected.
inline std::shared_ptr<std::string> RejectNextModal()
{
    auto name = std::make_shared<std::string>();
    OnModal<QDialog>([name](QDialog* dialog) {
        *name = dialog->metaObject()->className();
        dialog->reject();
    });
    return name;
}

} // namespace pointwndtest
