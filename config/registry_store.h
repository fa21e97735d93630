#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

// The settings store. On Windows this is the registry under HKEY_LOCAL_MACHINE; here it is
// an INI-format file that keeps the same key paths, value names and string values. Every
// change rewrites the file atomically, so a crash never leaves half a store.
class RegistryStore {
 public:
  explicit RegistryStore(QString file_path) : path_(std::move(file_path)) {}

  // Store one string value, creating the key. Returns false (and sets LastError) when the
  // file cannot be written; the previous file stays whole.
  bool SetRegValue(const std::string& key_path, const std::string& name, const std::string& text);
  // An absent key or value reads as "". Values of any length read back whole.
  std::string GetRegValue(const std::string& key_path, const std::string& name) const;
  bool DeleteRegKey(const std::string& key_path);
  bool KeyExists(const std::string& key_path) const;
  // Several values of one key in a single write, the key emptied first when `replace`: a
  // failure leaves the store as it was, never half of them written.
  bool SetRegValues(const std::string& key_path,
                    const std::vector<std::pair<std::string, std::string>>& values, bool replace);
  // Every value of the key in stored order, names as written (none for an absent key): one
  // reading of the file for a whole key.
  std::vector<std::pair<std::string, std::string>> GetRegValues(const std::string& key_path) const;

  const QString& FilePath() const { return path_; }
  const std::string& LastError() const { return last_error_; }

 private:
  struct Key {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
  };
  std::vector<Key> Read() const;
  bool Write(const std::vector<Key>& keys);

  QString path_;
  std::string last_error_;
};

}  // namespace tolvane
