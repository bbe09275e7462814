#include "app/LinkWorker.h"

#include "platform/IniFile.h"
#include "platform/PortConfig.h"

#include <chrono>
#include <thread>

namespace rugolens::app {

TLinkWorker::TLinkWorker(SerialPort& serial, const std::filesystem::path& programDir, QObject* parent)
    : QObject(parent), executor_(new QObject), ui_(*this),
      link_(serial, ui_, ReadLinkSettings(IniFile(programDir / "SysCfg.ini"))) {
    thread_.setObjectName(QStringLiteral("link"));
    executor_->moveToThread(&thread_);
    link_.AnnouncedHandler = [this] { emit Announced(); };
    link_.HungUpHandler = [this](const std::string& message) { emit HungUp(QString::fromStdString(message)); };
    thread_.start();
}

TLinkWorker::~TLinkWorker() {
    // The jobs still queued run first; the port is closed on the link
    // thread, which owns it.
    QMetaObject::invokeMethod(executor_, [this] { link_.Disconnect(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete executor_;
}

void TLinkWorker::LinkUi::ShowError(const std::string& message) {
    emit owner_.ErrorRaised(QString::fromStdString(message));
}

void TLinkWorker::LinkUi::Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TLinkWorker::LinkUi::Post(std::function<void()> task) {
    // The port's watcher hands arriving bytes to the link thread.
    QMetaObject::invokeMethod(owner_.executor_, std::move(task), Qt::QueuedConnection);
}

}  // namespace rugolens::app
