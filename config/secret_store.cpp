#include "config/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>

namespace tolvane {

namespace {

constexpr const char* kService = "Orvast Tolvane";

// Waits for a keychain job. The settings are read and written in one step at start-up and
// from the modal options dialog; a keyring that answers over the bus does so in
// milliseconds, and a locked one asks the user, which is what the wait is for.
void RunToEnd(QKeychain::Job& job) {
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
}

bool NoKeyring(QKeychain::Error error) {
  return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
         error == QKeychain::OtherError || error == QKeychain::AccessDenied ||
         error == QKeychain::AccessDeniedByUser;
}

class Keyring final : public SecretStore {
 public:
  std::optional<std::string> Read(const std::string& name) override {
    if (!Usable()) return std::nullopt;
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setKey(QString::fromStdString(name));
    RunToEnd(job);
    if (job.error() == QKeychain::EntryNotFound) return std::string();
    if (job.error() != QKeychain::NoError) return std::nullopt;
    return job.textData().toStdString();
  }

  bool Write(const std::string& name, const std::string& value) override {
    if (!Usable()) return false;
    if (value.empty()) {
      QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
      job.setAutoDelete(false);
      job.setKey(QString::fromStdString(name));
      RunToEnd(job);
      return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    }
    QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setKey(QString::fromStdString(name));
    job.setTextData(QString::fromStdString(value));
    RunToEnd(job);
    return !NoKeyring(job.error()) && job.error() == QKeychain::NoError;
  }

 private:
  // The Linux backends talk over the session bus; without one (a server, CI, a test) a job
  // would only fail after its bus timeout, and without an application object it cannot run.
  static bool Usable() {
    return QCoreApplication::instance() != nullptr &&
           !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
  }
};

}  // namespace

std::unique_ptr<SecretStore> SystemKeyring() { return std::make_unique<Keyring>(); }

}  // namespace tolvane
