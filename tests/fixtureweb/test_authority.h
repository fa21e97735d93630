#pragma once

#include <QHash>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <memory>

class QTemporaryDir;

namespace tolvane::fixture {

// The certificates behind the local test web's https, made by the openssl command-line tool
// in a temporary folder on first use and removed with this object: nothing that anything
// trusts is ever committed or outlives the tests. Thread-safe.
class TestAuthority {
 public:
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's certificate (PEM); empty when it could not be made, see Error().
  QString CaCertificatePath();
  enum class Kind {
    kTrusted,     // signed by the test authority, for the host, valid now
    kUntrusted,   // signed by a second authority whose certificate is never handed out
    kSelfSigned,  // signed by its own key
    kWrongHost,   // signed by the test authority for another name
    kExpired,     // signed by the test authority, valid only in January 2020
  };
  // A certificate for `host` (its one subjectAltName, unless made for the wrong one) and its
  // key. False on failure.
  bool Leaf(const QString& host, Kind kind, QSslCertificate* certificate, QSslKey* key);
  QString Error();

 private:
  bool EnsureAuthoritiesLocked();
  bool RunLocked(const QStringList& arguments);

  QMutex mutex_;
  std::unique_ptr<QTemporaryDir> dir_;
  bool ready_ = false;
  QString error_;
  QSslKey leaf_key_;
  QHash<QString, QSslCertificate> leaves_;  // the kind's number, ' ' and the host
};

}  // namespace tolvane::fixture
