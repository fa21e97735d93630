#include "tests/fixtureweb/test_authority.h"

#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>

namespace tolvane::fixture {

namespace {

// Our own extension sections, so the leaves are plain server certificates whatever the
// machine's openssl.cnf says about req -x509.
constexpr const char* kConfig =
    "[req]\n"
    "distinguished_name = dn\n"
    "prompt = no\n"
    "[dn]\n"
    "CN = unused\n"
    "[authority]\n"
    "basicConstraints = critical, CA:TRUE\n"
    "keyUsage = critical, keyCertSign, cRLSign\n"
    "subjectKeyIdentifier = hash\n"
    "[leaf]\n"
    "basicConstraints = critical, CA:FALSE\n"
    "keyUsage = critical, digitalSignature\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid:always\n";

constexpr int kOpensslTimeoutMs = 30000;

}  // namespace

TestAuthority::TestAuthority() = default;
TestAuthority::~TestAuthority() = default;

QString TestAuthority::CaCertificatePath() {
  QMutexLocker lock(&mutex_);
  return EnsureAuthoritiesLocked() ? dir_->filePath("ca.pem") : QString();
}

QString TestAuthority::Error() {
  QMutexLocker lock(&mutex_);
  return error_;
}

bool TestAuthority::Leaf(const QString& host, bool untrusted, QSslCertificate* certificate,
                         QSslKey* key) {
  QMutexLocker lock(&mutex_);
  if (!EnsureAuthoritiesLocked()) return false;
  const QString id = (untrusted ? '-' : '+') + host;
  auto it = leaves_.constFind(id);
  if (it == leaves_.cend()) {
    const QString authority = untrusted ? "other-ca" : "ca";
    // A host is a name we chose, but a file name must not depend on it.
    const QString out = dir_->filePath("leaf-" + QString::number(leaves_.size()) + ".pem");
    if (!RunLocked({"req",         "-x509",
                    "-config",     dir_->filePath("openssl.cnf"),
                    "-extensions", "leaf",
                    "-key",        dir_->filePath("leaf.key"),
                    "-CA",         dir_->filePath(authority + ".pem"),
                    "-CAkey",      dir_->filePath(authority + ".key"),
                    "-subj",       "/CN=" + host,
                    "-addext",     "subjectAltName=DNS:" + host,
                    "-days",       "30",
                    "-out",        out})) {
      return false;
    }
    const QList<QSslCertificate> made = QSslCertificate::fromPath(out);
    if (made.size() != 1) {
      error_ = "openssl wrote no certificate for " + host;
      return false;
    }
    it = leaves_.insert(id, made.first());
  }
  *certificate = *it;
  *key = leaf_key_;
  return true;
}

bool TestAuthority::EnsureAuthoritiesLocked() {
  if (ready_) return true;
  if (!error_.isEmpty()) return false;  // failing again would only cost time
  dir_ = std::make_unique<QTemporaryDir>();
  if (!dir_->isValid()) {
    error_ = "no temporary folder for the test authority: " + dir_->errorString();
    return false;
  }
  QFile config(dir_->filePath("openssl.cnf"));
  if (!config.open(QIODevice::WriteOnly) || config.write(kConfig) < 0) {
    error_ = "cannot write " + config.fileName();
    return false;
  }
  config.close();
  // EC keys: made in milliseconds, where RSA would slow every test that starts the web.
  for (const auto& [name, subject] :
       {std::pair<QString, QString>{"ca", "/CN=Tolvane fixture web test authority"},
        {"other-ca", "/CN=Untrusted fixture web authority"}}) {
    if (!RunLocked({"req", "-x509", "-config", dir_->filePath("openssl.cnf"), "-extensions",
                    "authority", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-noenc", "-keyout", dir_->filePath(name + ".key"), "-out",
                    dir_->filePath(name + ".pem"), "-days", "30", "-subj", subject})) {
      return false;
    }
  }
  if (!RunLocked({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                  dir_->filePath("leaf.key")})) {
    return false;
  }
  QFile key_file(dir_->filePath("leaf.key"));
  if (!key_file.open(QIODevice::ReadOnly)) {
    error_ = "cannot read " + key_file.fileName();
    return false;
  }
  leaf_key_ = QSslKey(key_file.readAll(), QSsl::Ec);
  if (leaf_key_.isNull()) {
    error_ = "Qt cannot read the EC key openssl made";
    return false;
  }
  ready_ = true;
  return true;
}

bool TestAuthority::RunLocked(const QStringList& arguments) {
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start("openssl", arguments);
  if (!openssl.waitForFinished(kOpensslTimeoutMs) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    error_ = "openssl " + arguments.value(0) + " failed: " + openssl.errorString() + ' ' +
             QString::fromLocal8Bit(openssl.readAll()).trimmed();
    openssl.kill();
    openssl.waitForFinished(1000);
    return false;
  }
  return true;
}

}  // namespace tolvane::fixture
