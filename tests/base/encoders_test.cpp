#include <gtest/gtest.h>

#include <string>

#include "base/csv.h"
#include "base/json.h"

namespace tolvane {
namespace {

TEST(CsvFieldTest, QuotedWhereNeededOrAlwaysAndFormulasKeptAsText) {
  struct Case {
    std::string text;
    const char* when_needed;
    const char* always;
  };
  const Case cases[] = {
      {"plain", "plain", "\"plain\""},
      {"", "", "\"\""},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\"", "\"two\r\nlines\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)", "\"'=SUM(A1:A9)\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1", "\"'+1\""},
      {"-1", "'-1", "\"'-1\""},
      {"@x", "'@x", "\"'@x\""},
      {"\tx", "'\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\"", "\"'\rx\""},
      {"a=b", "a=b", "\"a=b\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvField(c.text), c.when_needed) << c.text;
    EXPECT_EQ(CsvField(c.text, CsvQuoting::kAlways), c.always) << c.text;
  }
}

TEST(JsonStringTest, BytesStayReadableAndNothingIsLost) {
  struct Case {
    std::string bytes;
    const char* short_forms;
    const char* export_forms;
  };
  const Case cases[] = {
      {"caf\xC3\xA9 \"q\" \\", "\"caf\xC3\xA9 \\\"q\\\" \\\\\"", "\"caf\xC3\xA9 \\\"q\\\" \\\\\""},
      {"\n\r\t", "\"\\n\\r\\t\"", "\"\\n\\r\\t\""},
      {"\b\f", "\"\\b\\f\"", "\"\\u0008\\u000c\""},
      {std::string("\x01\x7F", 2), "\"\\u0001\x7F\"", "\"\\u0001\\u007f\""},
      {"Latin-1 \xE9", "\"Latin-1 \\u00e9\"", "\"Latin-1 \\u00e9\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.bytes), c.short_forms) << c.bytes;
    EXPECT_EQ(JsonString(c.bytes, JsonControls::kExportForms), c.export_forms) << c.bytes;
  }
  EXPECT_EQ(JsonObject().Add("n", 3).Add("s", "x").Add("b", false).Text(),
            "{\"n\":3,\"s\":\"x\",\"b\":false}");
}

}  // namespace
}  // namespace tolvane
