/*
 * Runs the updater against a local stub server and a throwaway installation folder. A release is
 * built and signed in memory, served beside its ".sig", and installed through RunUpgrade, whose
 * outcome and message are checked together with the files on disk. For refusals, a snapshot taken
 * beforehand must equal one taken afterwards. Key decoding and archive reading are also tested
 * directly, and a build that defines the updater's path runs it as a separate process too.
 */
#include "upgrade/updater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <map>

#include "config/registry_store.h"
#include "config/settings.h"
#include "http_stub.h"
#include "release_kit.h"

namespace tolvane {
namespace {

using testing::ArchiveFile;
using testing::HttpStub;
using testing::MakeArchive;
using testing::SigningKey;

// Every file under dir (hidden ones included) with its bytes and permissions.
std::map<QString, std::pair<QByteArray, int>> Snapshot(const QString& dir) {
  std::map<QString, std::pair<QByteArray, int>> files;
  // Folders are listed as well, with empty bytes, so a leftover empty folder also makes two
  // snapshots differ.
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    QByteArray bytes;
    if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    files[QDir(dir).relativeFilePath(path)] = {bytes, static_cast<int>(f.permissions())};
  }
  return files;
}

// Returns nothing because ASSERT_TRUE needs a void function; a failed assertion leaves only this
// helper, and the caller goes on.
void Put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray Read(const QString& path) {
  QFile f(path);
  // The marker text tells a file that cannot be opened from one that is empty.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A shell script that writes started.txt beside itself, so a test can tell from the folder that
// the installed program really ran.
const char kNewProgram[] = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n";

// Covers the ways a release meets an installation: two files that exist already, a new folder, and
// a new file inside it. data/ExtractFilter.dat is left out on purpose of the archive, so it must
// come through an upgrade unchanged.
std::string GoodRelease() {
  return MakeArchive({{"tolvane", kNewProgram, 0755},
                      {"README", "release 3.1\n"},
                      {"plugins", "", 0755, '5'},
                      {"plugins/extra.txt", "new file in a new folder\n"}});
}

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install.isValid());
    Put(install.filePath("tolvane"), "old program");
    Put(install.filePath("README"), "release 3.0\n");
    Put(install.filePath("data/ExtractFilter.dat"), "user data");
  }
  UpgradeOptions Options(const std::string& release_path, const SigningKey& trusted) {
    UpgradeOptions o;
    o.release_url = web.Url(release_path);
    o.install_dir = install.path();
    o.public_key = trusted.PublicKeyBase64();
    // With this off, the tests that call RunUpgrade look at the installation alone; starting the
    // program is checked through the separate updater process.
    o.start_program = false;
    o.timeout_ms = 20000;
    return o;
  }
  HttpStub web;
  QTemporaryDir install;
  SigningKey maker;
};

TEST_F(Updater, ACorrectlySignedReleaseReplacesTheProgram) {
  const std::string release = GoodRelease();
  web.Serve("/Tolvane/_Tolvane.tar", release);
  web.Serve("/Tolvane/_Tolvane.tar.sig", maker.Sign(release));

  const UpgradeOutcome outcome = RunUpgrade(Options("/Tolvane/_Tolvane.tar", maker));
  EXPECT_TRUE(outcome.installed) << outcome.message;
  EXPECT_EQ(Read(install.filePath("tolvane")), kNewProgram);
  EXPECT_TRUE(QFileInfo(install.filePath("tolvane")).isExecutable());
  EXPECT_EQ(Read(install.filePath("README")), "release 3.1\n");
  EXPECT_EQ(Read(install.filePath("plugins/extra.txt")), "new file in a new folder\n");
  EXPECT_EQ(Read(install.filePath("data/ExtractFilter.dat")), "user data");
  // No unpacking or backup folder is left behind.
  QStringList left =
      QDir(install.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
  left.sort();
  // The exact listing, hidden entries included, is what shows that no working folder remains;
  // checking the known files alone would miss one.
  EXPECT_EQ(left.join(" "), "README data plugins tolvane");
}

TEST_F(Updater, AnythingButAVerifiedWholeReleaseChangesNothing) {
  const std::string release = GoodRelease();
  std::string tampered = release;
  // The signature was made over the untouched archive and covers all of it, so a single flipped
  // bit is enough to break the match.
  tampered[600] ^= 1;  // one byte of the program
  SigningKey stranger;
  // This file and the three archives below are signed with the accepted key, so the signature
  // check passes and the refusal has to come from looking at the content.
  const std::string not_an_archive = "<html>Moved to our new site</html>";
  // The acceptable entry comes first: an updater that wrote files while still reading the archive
  // would have replaced the program before it met the bad path.
  const std::string escaping = MakeArchive({{"tolvane", "x", 0755}, {"../outside", "x"}});
  const std::string no_program = MakeArchive({{"README", "no program here"}});
  const std::string with_link = MakeArchive({{"tolvane", "/bin/sh", 0777, '2'}});

  struct Case {
    const char* what;
    HttpStub::Response release;
    std::optional<HttpStub::Response> signature;  // none: the server has no .sig
    std::string expected_message;
  };
  // The expected texts differ by stage, which shows that a case fails for its own reason and not
  // an earlier one. In the truncated case the server announces the full 4608 bytes but sends 1000,
  // so the loss shows in the download itself.
  const std::vector<Case> cases = {
      {"a tampered byte",
       {200, tampered, {}},
       {{200, maker.Sign(release), {}}},
       "the signature does not match"},
      {"a wrong key",
       {200, release, {}},
       {{200, stranger.Sign(release), {}}},
       "the signature does not match"},
      {"a missing signature",
       {200, release, {}},
       std::nullopt,
       "Cannot download the release's signature"},
      {"a signature of the wrong size",
       {200, release, {}},
       {{200, "not a signature", {}}},
       "not an Ed25519 signature"},
      {"a truncated download",
       {200, release.substr(0, 1000), release.size()},
       {{200, maker.Sign(release), {}}},
       "cut short"},
      {"a failed download",
       {404, "gone", {}},
       {{200, maker.Sign(release), {}}},
       "Cannot download the release"},
      {"a signed file that is no archive",
       {200, not_an_archive, {}},
       {{200, maker.Sign(not_an_archive), {}}},
       "not a tar archive"},
      {"a path outside the folder",
       {200, escaping, {}},
       {{200, maker.Sign(escaping), {}}},
       "outside its folder"},
      {"no program in the release",
       {200, no_program, {}},
       {{200, maker.Sign(no_program), {}}},
       "holds no program"},
      {"a link in the release",
       {200, with_link, {}},
       {{200, maker.Sign(with_link), {}}},
       "not a plain file"},
  };
  // One snapshot serves the whole loop, because no case may change the folder; damage done by one
  // case would also show in those after it.
  const auto before = Snapshot(install.path());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh path for each case keeps signatures apart. The third case uses /r2.tar and stores no
    // /r2.tar.sig, so the server answers 404; with a shared path it would find the signature of
    // the case before.
    const std::string path = "/r" + std::to_string(n++) + ".tar";
    web.Serve(path, c.release);
    if (c.signature) web.Serve(path + ".sig", *c.signature);
    const UpgradeOutcome outcome = RunUpgrade(Options(path, maker));
    EXPECT_FALSE(outcome.installed);
    EXPECT_NE(outcome.message.find(c.expected_message), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("Nothing was installed"), std::string::npos);
    EXPECT_EQ(Snapshot(install.path()), before);
  }
  // "../outside" would land next to the installation folder, where the snapshots do not look.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(install.path()).dir().filePath("outside")));
}

TEST_F(Updater, AFolderWhereTheReleasePutsAFileStopsBeforeAnythingIsReplaced) {
  // The program comes before the clashing entry in the archive, so the unchanged snapshot shows
  // that the clash is found before the first file is replaced, not when its turn comes.
  QDir(install.path()).mkpath("README.d");
  const std::string release =
      MakeArchive({{"tolvane", kNewProgram, 0755}, {"README.d", "a file now"}});
  web.Serve("/rel.tar", release);
  web.Serve("/rel.tar.sig", maker.Sign(release));
  const auto before = Snapshot(install.path());
  const UpgradeOutcome outcome = RunUpgrade(Options("/rel.tar", maker));
  EXPECT_FALSE(outcome.installed);
  EXPECT_NE(outcome.message.find("a folder stands where"), std::string::npos) << outcome.message;
  EXPECT_EQ(Snapshot(install.path()), before);
}

TEST(UpgradeKey, RawKeyOrItsPublicKeyInfoInBase64) {
  const std::string raw(32, '\x11');
  // Twelve fixed bytes in front of the 32 key bytes give the 44-byte form; both forms must decode
  // to the same raw key.
  const QByteArray spki =
      QByteArray::fromHex("302a300506032b6570032100") + QByteArray(raw.data(), 32);
  EXPECT_EQ(DecodeUpgradeKey(QByteArray(raw.data(), 32).toBase64().toStdString()), raw);
  // A blank in front and a line end behind, as pasted text may have, do not spoil the key.
  EXPECT_EQ(DecodeUpgradeKey(" " + spki.toBase64().toStdString() + "\n"), raw);
  EXPECT_EQ(DecodeUpgradeKey(""), std::nullopt);
  EXPECT_EQ(DecodeUpgradeKey("not base64 at all!"), std::nullopt);
  // Valid base64, but one byte short of a key: the decoded length is checked too.
  EXPECT_EQ(DecodeUpgradeKey(QByteArray(31, 'a').toBase64().toStdString()), std::nullopt);
  EXPECT_TRUE(DecodeUpgradeKey(std::string(kDefaultUpgradeKey)).has_value());
}

TEST(ReleaseArchive, DamagedOrCutArchivesAreRefused) {
  const std::string good = MakeArchive({{"tolvane", "program", 0755}, {"a/b.txt", "b"}});
  std::vector<ReleaseEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadReleaseArchive(good, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "tolvane");
  EXPECT_TRUE(entries[0].executable);
  EXPECT_EQ(entries[1].path, "a/b.txt");
  EXPECT_EQ(entries[1].data, "b");
  EXPECT_FALSE(entries[1].executable);

  std::string bad_sum = good;
  // Turning 't' into 'T' lowers the sum of the header bytes by 32 while the stored checksum stays
  // as it was.
  bad_sum[0] = 'T';
  struct Case {
    std::string archive;
    const char* expected;
  };
  // The good archive has a header and a data block for each of its two files, then two zero
  // blocks. 612 bytes end inside the first data block; 2048 bytes end right after the second file,
  // so all data is there and only the closing blocks are gone. "x" and "./x" count as one path,
  // and "a/../../x" climbs one level above the folder. 100 bytes are less than a single header.
  const std::vector<Case> cases = {
      {good.substr(0, 512 + 100), "cut short"},
      {good.substr(0, 512 * 4), "cut short"},  // no closing block
      {bad_sum, "checksum"},
      {MakeArchive({{"/etc/passwd", "x"}}), "outside its folder"},
      {MakeArchive({{"a/../../x", "x"}}), "outside its folder"},
      {MakeArchive({{"x", "1"}, {"./x", "2"}}), "twice"},
      {MakeArchive({{"dev", "", 0644, '3'}}), "not a plain file"},
      {MakeArchive({}), "empty"},
      {std::string(100, 'x'), "not a tar archive"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadReleaseArchive(c.archive, &entries, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

#ifdef TOLVANE_UPGRADE_EXE
// The program "Upgrade now" starts: reads the key from the installation's settings, installs
// and starts the new release; with the built-in key a release signed by anyone else is refused.
TEST_F(Updater, TheUpdaterProgramInstallsAndStartsOnlyAVerifiedRelease) {
  const std::string release = GoodRelease();
  web.Serve("/Tolvane/_Tolvane.tar", release);
  web.Serve("/Tolvane/_Tolvane.tar.sig", maker.Sign(release));

  auto run = [&](QStringList args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 60 seconds if the program hangs. The loop is the timer's context object,
    // so a timer still pending when the loop is destroyed does not fire.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start(TOLVANE_UPGRADE_EXE, args);
    loop.exec();  // the stub web answers from this loop
    return std::make_pair(p.exitCode(), p.readAllStandardError().toStdString());
  };
  const QStringList args = {"--install-dir", install.path(),
                            QString::fromStdString(web.Url("/Tolvane/_Tolvane.tar"))};

  const auto before = Snapshot(install.path());
  auto [refused_code, refused_text] = run(args);  // only the built-in key: not the test maker's
  EXPECT_EQ(refused_code, 1);
  EXPECT_NE(refused_text.find("the signature does not match"), std::string::npos) << refused_text;
  EXPECT_EQ(Snapshot(install.path()), before);

  // Archive, signature and arguments stay the same as in the refused run; the key now set in the
  // installation's settings is what turns the refusal into an upgrade.
  RegistryStore settings(install.filePath("Tolvane.ini"));
  settings.SetRegValue(std::string(kAdvancedKey), std::string(kUpgradeKeySetting),
                       maker.PublicKeyBase64());
  auto [code, text] = run(args);
  EXPECT_EQ(code, 0) << text;
  EXPECT_NE(text.find("upgraded"), std::string::npos) << text;
  EXPECT_EQ(Read(install.filePath("tolvane")), kNewProgram);
  // The new release was started (it leaves a mark); it runs on its own, so wait for the mark.
  for (int i = 0; i < 200 && !QFileInfo::exists(install.filePath("started.txt")); ++i) {
    // At most 200 waits of 50 ms, ten seconds in all; if the mark never comes, the check below
    // fails with "<missing>".
    QThread::msleep(50);
  }
  EXPECT_EQ(Read(install.filePath("started.txt")), "started\n");
}
#endif

}  // namespace
}  // namespace tolvane
