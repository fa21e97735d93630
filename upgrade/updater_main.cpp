// tolvane-upgrade: started by "Upgrade now" with the release's address. Installs the release
// into its own folder only when the release's signature verifies against the upgrade key.
#include <signal.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>

#include "config/registry_store.h"
#include "config/settings.h"
#include "upgrade/updater.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tolvane-upgrade [--install-dir DIR] [--wait-pid PID] [--no-start] "
               "[--message-box] RELEASE-URL\n");
  return 2;
}

// Qt reads a word with a single dash as short options, "--" as the end of the options and
// "--name=value" as an option with its value; here only a plain "--name" is an option, and any
// other word is an operand or a value. Such a word reaches the parser behind a mark and comes
// back without it.
const QChar kOperandMark(0xE000);

QString ToWord(const QString& arg) {
  const bool plain_option =
      arg.startsWith(QLatin1String("--")) && arg.size() > 2 && !arg.contains(QLatin1Char('='));
  const bool marked =
      (arg.startsWith(QLatin1Char('-')) && !plain_option) || arg.startsWith(kOperandMark);
  return marked ? kOperandMark + arg : arg;
}

QString FromWord(QString word) {
  if (word.startsWith(kOperandMark)) word.remove(0, 1);
  return word;
}

void WaitForExit(qint64 pid) {
  for (int i = 0; i < 600 && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
    QThread::msleep(100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A message box needs a widget application, and the application exists before Qt can read
  // the arguments.
  bool message_box = false;
  for (int i = 1; i < argc; ++i)
    message_box = message_box || std::string(argv[i]) == "--message-box";
  std::unique_ptr<QCoreApplication> app;
  if (message_box) {
    app = std::make_unique<QApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Installs the release at RELEASE-URL into the installation's folder when its signature,\n"
      "read from RELEASE-URL.sig, verifies against the installation's upgrade key, then starts\n"
      "the new release. The outcome goes to stderr; exit status 0 installed, 1 not installed,\n"
      "2 bad arguments.");
  const QCommandLineOption install_dir(
      "install-dir", "The installation to upgrade (default: the folder of tolvane-upgrade).",
      "DIR");
  const QCommandLineOption wait_pid_option(
      "wait-pid",
      "Wait, up to a minute, for this process (the program that started the upgrade) to end "
      "before anything is replaced.",
      "PID");
  const QCommandLineOption no_start("no-start", "Do not start the new release.");
  const QCommandLineOption message_box_option("message-box",
                                              "Show the outcome in a window as well as on stderr.");
  const QCommandLineOption help("help", "This text.");
  const QCommandLineOption version("version", "The version.");
  parser.addOptions({install_dir, wait_pid_option, no_start, message_box_option, help, version});
  parser.addPositionalArgument("RELEASE-URL", "The release's address.");

  QStringList words = QCoreApplication::arguments();
  for (qsizetype i = 1; i < words.size(); ++i) words[i] = ToWord(words[i]);
  if (!parser.parse(words)) return Usage();
  if (parser.isSet(help)) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("%s\n", std::string(tolvane::kProductTitle).c_str());
    return 0;
  }

  tolvane::UpgradeOptions options;
  options.install_dir = QCoreApplication::applicationDirPath();
  if (parser.isSet(install_dir)) options.install_dir = FromWord(parser.value(install_dir));
  const qint64 wait_pid = FromWord(parser.value(wait_pid_option)).toLongLong();
  options.start_program = !parser.isSet(no_start);
  for (const QString& word : parser.positionalArguments()) {
    const QString operand = FromWord(word);
    // "--" and "--name=value" are no options here; one address only.
    if (operand.startsWith(QLatin1String("--")) || !options.release_url.empty()) return Usage();
    options.release_url = operand.toStdString();
  }
  if (options.release_url.empty()) return Usage();

  // The upgrade key and the proxy are settings of the installation being upgraded.
  const tolvane::RegistryStore store(options.install_dir + "/Tolvane.ini");
  const std::string advanced(tolvane::kAdvancedKey);
  options.public_key = store.GetRegValue(advanced, std::string(tolvane::kUpgradeKeySetting));
  if (options.public_key.empty()) options.public_key = std::string(tolvane::kDefaultUpgradeKey);
  options.proxy = store.GetRegValue(advanced, "Proxy");

  WaitForExit(wait_pid);
  const tolvane::UpgradeOutcome outcome = tolvane::RunUpgrade(options);
  std::fprintf(stderr, "tolvane-upgrade: %s\n", outcome.message.c_str());
  if (message_box) {
    QMessageBox box(outcome.installed ? QMessageBox::Information : QMessageBox::Critical,
                    QString::fromStdString(std::string(tolvane::kProductTitle)) + " Upgrade",
                    QString::fromStdString(outcome.message), QMessageBox::Ok);
    box.exec();
  }
  return outcome.installed ? 0 : 1;
}
