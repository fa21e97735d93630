/*
 * Builds JSON text by appending to a string. JsonString takes its input as runs of plain ASCII,
 * single ASCII characters that need a decision, and UTF-8 sequences. The Add forms of JsonObject
 * all end in AddRaw, which expects a value that is already JSON; the closing brace comes only with
 * Text().
 */
#include "base/json.h"

#include "base/text_util.h"

namespace tolvane {

namespace {

void AppendEscapedByte(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Bytes from 0x80 up fail either way: as a signed char they are negative, as an unsigned one they
// are above 0x7f.
bool IsPlain(char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

}  // namespace

std::string JsonString(std::string_view bytes, JsonControls controls) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < bytes.size()) {
    // Most of a text is printable ASCII that stands as it is: a run of it is appended at once.
    size_t run = i;
    while (run < bytes.size() && IsPlain(bytes[run])) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
        case '\f':
          if (controls == JsonControls::kShortForms) {
            out += c == '\b' ? "\\b" : "\\f";
          } else {
            AppendEscapedByte(out, c);
          }
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || (c == 0x7f && controls == JsonControls::kExportForms)) {
            AppendEscapedByte(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceAt(bytes, i);
    // A length of 0 means no valid sequence starts here: this one byte is escaped and the next is
    // tried afresh, so broken input neither stalls the loop nor swallows what follows.
    if (length == 0) {
      AppendEscapedByte(out, c);
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  out += '"';
  return out;
}

JsonObject& JsonObject::Add(std::string_view name, const std::vector<std::string>& strings) {
  std::string array = "[";
  for (const std::string& s : strings) {
    if (array.size() > 1) array += ',';
    array += JsonString(s);
  }
  array += ']';
  return AddRaw(name, array);
}

JsonObject& JsonObject::AddRaw(std::string_view name, std::string_view json) {
  // text_ starts as the brace alone, so anything longer already holds a member and needs a comma.
  // Names are not compared: one added twice is written twice.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(name);
  text_ += ':';
  text_ += json;
  return *this;
}

}  // namespace tolvane
