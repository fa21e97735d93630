// A search service's key: in the keyring when one answers, else in the settings file, which
// is then readable by its owner alone; never in the file beside a keyring.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "config/registry_store.h"
#include "config/secret_store.h"
#include "config/settings.h"

namespace tolvane {
namespace {

class MemoryKeyring : public SecretStore {
 public:
  std::optional<std::string> Read(const std::string& name) override {
    const auto it = entries.find(name);
    return it == entries.end() ? std::string() : it->second;
  }
  bool Write(const std::string& name, const std::string& value) override {
    if (value.empty()) {
      entries.erase(name);
    } else {
      entries[name] = value;
    }
    return true;
  }
  std::map<std::string, std::string> entries;
};

mode_t ModeOf(const QString& path) {
  struct stat info {};
  if (stat(path.toLocal8Bit().constData(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr const char* kKey = "BSA-test-key-0123456789";

TEST(SearchKeys, WithoutAKeyringTheFileHoldsTheKeyReadableByItsOwnerAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Tolvane.ini");
  RegistryStore store(path);
  Settings settings;
  SettingsStore settings_store(store, settings);
  settings_store.UseKeyring(nullptr);
  ASSERT_TRUE(settings_store.StoreAdvanced());
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadOther | QFileDevice::ReadGroup));

  std::string warning;
  ASSERT_TRUE(settings_store.StoreSearchKey("BraveKey", kKey, &warning));
  EXPECT_NE(warning.find("readable by you alone"), std::string::npos);
  EXPECT_EQ(warning.find(kKey), std::string::npos);
  EXPECT_EQ(ModeOf(path), 0600u);
  // Later rewrites of the file keep it so.
  settings.Proxy = "127.0.0.1:3128";
  ASSERT_TRUE(settings_store.StoreAdvanced());
  EXPECT_EQ(ModeOf(path), 0600u);

  Settings loaded;
  SettingsStore reader(store, loaded);
  reader.UseKeyring(nullptr);
  reader.LoadAdvanced();
  EXPECT_EQ(loaded.BraveKey, kKey);
  EXPECT_TRUE(loaded.MojeekKey.empty());

  // A file widened since is made the owner's again when read.
  ASSERT_TRUE(QFile::setPermissions(
      path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  reader.LoadAdvanced();
  EXPECT_EQ(ModeOf(path), 0600u);

  ASSERT_TRUE(settings_store.StoreSearchKey("BraveKey", "", &warning));
  EXPECT_FALSE(Contents(path).contains(kKey));
}

TEST(SearchKeys, WithAKeyringTheFileNeverHoldsTheKey) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Tolvane.ini");
  RegistryStore store(path);
  Settings settings;
  SettingsStore settings_store(store, settings);
  // A copy left in the file from a time without a keyring goes once the keyring has it.
  settings_store.UseKeyring(nullptr);
  ASSERT_TRUE(settings_store.StoreSearchKey("MojeekKey", "old-key-in-the-file"));
  auto keyring = std::make_shared<MemoryKeyring>();
  settings_store.UseKeyring(keyring);

  std::string warning;
  ASSERT_TRUE(settings_store.StoreSearchKey("MojeekKey", kKey, &warning));
  EXPECT_TRUE(warning.empty());
  EXPECT_EQ(keyring->entries["MojeekKey"], kKey);
  EXPECT_FALSE(Contents(path).contains(kKey));
  EXPECT_FALSE(Contents(path).contains("old-key-in-the-file"));

  Settings loaded;
  SettingsStore reader(store, loaded);
  reader.UseKeyring(keyring);
  reader.LoadAdvanced();
  EXPECT_EQ(loaded.MojeekKey, kKey);
  EXPECT_FALSE(settings_store.StoreSearchKey("UnknownKey", "x"));
}

}  // namespace
}  // namespace tolvane
