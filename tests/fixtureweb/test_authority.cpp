/*
 * Runs the openssl command-line tool to make two certificate authorities, one EC key shared by the
 * leaves, and one certificate for each host and kind asked for. The public methods take mutex_ and
 * call the helpers ending in Locked, which count on it being held. Leaf and CaCertificatePath both
 * go through EnsureAuthoritiesLocked, so whichever comes first pays for the set-up, and each
 * openssl run goes through RunLocked. Finished leaves are kept in leaves_, and a failure leaves
 * its text in error_ for Error().
 */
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
    "authorityKeyIdentifier = keyid:always\n"
    // Signing with chosen dates, for a certificate that has expired. Paths are relative to
    // the authority's folder, where openssl runs.
    "[expired]\n"
    "database = index.txt\n"
    "new_certs_dir = .\n"
    "serial = serial.txt\n"
    "default_md = sha256\n"
    "policy = any_name\n"
    "copy_extensions = copy\n"
    "unique_subject = no\n"
    "[any_name]\n"
    "commonName = supplied\n";

// The limit for one openssl run, not for a whole set-up, which takes three. mutex_ stays held
// meanwhile, so other callers wait too.
constexpr int kOpensslTimeoutMs = 30000;

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// QTemporaryDir, and unique_ptr needs the complete type to delete it.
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

bool TestAuthority::Leaf(const QString& host, Kind kind, QSslCertificate* certificate,
                         QSslKey* key) {
  QMutexLocker lock(&mutex_);
  if (!EnsureAuthoritiesLocked()) return false;
  // The kind is part of the key because one host may be asked for in several kinds: kExpired for
  // a.test is "4 a.test", kTrusted is "0 a.test".
  const QString id = QString::number(static_cast<int>(kind)) + ' ' + host;
  auto it = leaves_.constFind(id);
  if (it == leaves_.cend()) {
    // A host is a name we chose, but a file name must not depend on it.
    const QString stem = dir_->filePath("leaf-" + QString::number(leaves_.size()));
    // The first leaf is leaf-0.pem. leaves_ only grows, and only on success, so a cached leaf's
    // number is not given out again, while a failed attempt's number is.
    const QString out = stem + ".pem";
    const QString name = kind == Kind::kWrongHost ? "elsewhere." + host : host;
    const QString config = dir_->filePath("openssl.cnf");
    bool made = false;
    // An expired leaf takes two runs: a signing request, then "openssl ca", which accepts explicit
    // start and end dates. The subjectAltName is put in the request and reaches the certificate
    // through copy_extensions in the config.
    if (kind == Kind::kExpired) {
      made = RunLocked({"req", "-new", "-config", config, "-key", dir_->filePath("leaf.key"),
                        "-subj", "/CN=" + name, "-addext", "subjectAltName=DNS:" + name, "-out",
                        stem + ".csr"}) &&
             RunLocked({"ca",
                        "-batch",
                        "-config",
                        config,
                        "-name",
                        "expired",
                        "-extensions",
                        "leaf",
                        "-cert",
                        dir_->filePath("ca.pem"),
                        "-keyfile",
                        dir_->filePath("ca.key"),
                        "-startdate",
                        "20200101000000Z",
                        "-enddate",
                        "20200201000000Z",
                        "-notext",
                        "-in",
                        stem + ".csr",
                        "-out",
                        out});
    } else {
      QStringList arguments = {"req",         "-x509", "-config", config,
                               "-extensions", "leaf",  "-key",    dir_->filePath("leaf.key")};
      // Without -CA, req -x509 signs with the key given by -key, which is what makes the leaf
      // self-signed. kTrusted and kWrongHost both use "ca" and differ only in the name.
      if (kind != Kind::kSelfSigned) {
        const QString authority = kind == Kind::kUntrusted ? "other-ca" : "ca";
        arguments += {"-CA", dir_->filePath(authority + ".pem"), "-CAkey",
                      dir_->filePath(authority + ".key")};
      }
      arguments += {"-subj", "/CN=" + name, "-addext", "subjectAltName=DNS:" + name,
                    "-days", "30",          "-out",    out};
      made = RunLocked(arguments);
    }
    // Nothing is cached on failure, so the next call for this host and kind tries again.
    if (!made) return false;
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(out);
    if (certificates.size() != 1) {
      error_ = "openssl wrote no certificate for " + host;
      return false;
    }
    it = leaves_.insert(id, certificates.first());
  }
  *certificate = *it;
  *key = leaf_key_;
  return true;
}

// Sets up the folder, config, authorities and leaf key once. A failure here is final for this
// object, as error_ then stops later calls. ready_ is tested first, so an error from a single leaf
// does not block the others.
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
  // Closing flushes the file, which openssl opens by itself in the runs below.
  config.close();
  // "openssl ca" keeps its records in these two files and needs them to exist: an empty index and
  // a first serial number of 01.
  QFile index(dir_->filePath("index.txt")), serial(dir_->filePath("serial.txt"));
  if (!index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly) ||
      serial.write("01\n") < 0) {
    error_ = "cannot write the authority's index";
    return false;
  }
  index.close();
  serial.close();
  // EC keys: made in milliseconds, where RSA would slow every test that starts the web.
  for (const auto& [name, subject] :
       {std::pair<QString, QString>{"ca", "/CN=Tolvane fixture web test authority"},
        {"other-ca", "/CN=Untrusted fixture web authority"}}) {
    // -noenc leaves the private key without a passphrase, so later signing runs do not stop to ask
    // for one.
    if (!RunLocked({"req", "-x509", "-config", dir_->filePath("openssl.cnf"), "-extensions",
                    "authority", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-noenc", "-keyout", dir_->filePath(name + ".key"), "-out",
                    dir_->filePath(name + ".pem"), "-days", "30", "-subj", subject})) {
      return false;
    }
  }
  // One key for all leaves: a new host then costs a signature but no key generation, and Leaf can
  // hand out leaf_key_ whatever the kind.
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
  // Set last, so a set-up that broke off halfway is not taken for a finished one.
  ready_ = true;
  return true;
}

// Runs openssl inside dir_, which must already exist, and waits for it. Merged channels put what
// openssl prints on stderr into the error text.
bool TestAuthority::RunLocked(const QStringList& arguments) {
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.setWorkingDirectory(dir_->path());
  openssl.start("openssl", arguments);
  // waitForFinished also returns false when the program could not be started, so a machine without
  // openssl ends up here as well.
  if (!openssl.waitForFinished(kOpensslTimeoutMs) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    error_ = "openssl " + arguments.value(0) + " failed: " + openssl.errorString() + ' ' +
             QString::fromLocal8Bit(openssl.readAll()).trimmed();
    // This matters after a timeout, when the process is still running; the short wait lets it end
    // before the QProcess is destroyed.
    openssl.kill();
    openssl.waitForFinished(1000);
    return false;
  }
  return true;
}

}  // namespace tolvane::fixture
