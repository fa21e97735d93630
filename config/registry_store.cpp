/*
 * Keeps a small registry in a text file, with a [path] line for each key and name=value lines
 * below it. Nothing is cached: every lookup parses the whole file, and every change reads all
 * keys, edits them in memory and writes them all back. Two writers at once are not coordinated, so
 * the later write wins. Names compare without regard to case but keep the spelling they were first
 * stored with.
 */
#include "config/registry_store.h"

#include <QFile>

#include "base/text_util.h"
#include "config/atomic_file.h"

namespace tolvane {

namespace {

// Values may hold any byte; line ends and backslashes are escaped so one value is one line.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes Escape pair by pair, so an escaped backslash followed by n comes back as a backslash and
// an n, not a line end. An unknown pair yields its second character, and a lone backslash at the
// end is kept.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      out += n == 'r' ? '\r' : n == 'n' ? '\n' : n;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<RegistryStore::Key> RegistryStore::Read() const {
  std::vector<Key> keys;
  QFile file(path_);
  // A file that cannot be opened reads as an empty store, which is how a first write creates it.
  if (!file.open(QIODevice::ReadOnly)) return keys;
  const QByteArray data = file.readAll();
  std::string_view all(data.constData(), static_cast<size_t>(data.size()));
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      keys.push_back(Key{std::string(line.substr(1, line.size() - 2)), {}});
    } else if (!keys.empty()) {
      // Splits at the first equals sign, so a value may hold more of them. Lines without one, and
      // lines before the first key, are dropped and vanish at the next write.
      size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        keys.back().values.emplace_back(std::string(line.substr(0, eq)),
                                        Unescape(line.substr(eq + 1)));
      }
    }
    pos = end + 1;
  }
  return keys;
}

bool RegistryStore::Write(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) {
    text += "[" + key.path + "]\r\n";
    for (const auto& [name, value] : key.values) text += name + "=" + Escape(value) + "\r\n";
  }
  if (!WriteFileAtomically(path_, text, &last_error_)) return false;
  last_error_.clear();
  return true;
}

bool RegistryStore::SetRegValue(const std::string& key_path, const std::string& name,
                                const std::string& text) {
  return SetRegValues(key_path, {{name, text}}, false);
}

bool RegistryStore::SetRegValues(const std::string& key_path,
                                 const std::vector<std::pair<std::string, std::string>>& values,
                                 bool replace) {
  std::vector<Key> keys = Read();
  // Registry key and value names are not case-sensitive.
  Key* key = nullptr;
  for (Key& k : keys) {
    if (EqualsIgnoringCase(k.path, key_path)) key = &k;
  }
  if (key == nullptr) {
    keys.push_back(Key{key_path, {}});
    // Taken after the push, which may move the elements and would leave an earlier pointer
    // dangling.
    key = &keys.back();
  }
  if (replace) key->values.clear();
  for (const auto& [name, text] : values) {
    bool found = false;
    for (auto& [n, v] : key->values) {
      if (EqualsIgnoringCase(n, name)) {
        v = text;
        found = true;
      }
    }
    if (!found) key->values.emplace_back(name, text);
  }
  return Write(keys);
}

std::vector<std::pair<std::string, std::string>> RegistryStore::GetRegValues(
    const std::string& key_path) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (Key& k : Read()) {
    if (!EqualsIgnoringCase(k.path, key_path)) continue;
    // Moving is fine because the loop runs over a temporary copy of the store.
    values.insert(values.end(), std::make_move_iterator(k.values.begin()),
                  std::make_move_iterator(k.values.end()));
  }
  return values;
}

std::string RegistryStore::GetRegValue(const std::string& key_path, const std::string& name) const {
  for (const Key& k : Read()) {
    if (!EqualsIgnoringCase(k.path, key_path)) continue;
    for (const auto& [n, v] : k.values) {
      if (EqualsIgnoringCase(n, name)) return v;
    }
  }
  return "";
}

bool RegistryStore::DeleteRegKey(const std::string& key_path) {
  std::vector<Key> keys = Read();
  const size_t before = keys.size();
  std::erase_if(keys, [&](const Key& k) { return EqualsIgnoringCase(k.path, key_path); });
  // Deleting an absent key succeeds without rewriting the file.
  if (keys.size() == before) return true;
  return Write(keys);
}

bool RegistryStore::KeyExists(const std::string& key_path) const {
  for (const Key& k : Read()) {
    if (EqualsIgnoringCase(k.path, key_path)) return true;
  }
  return false;
}

}  // namespace tolvane
