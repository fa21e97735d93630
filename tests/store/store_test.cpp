// The results store and the suppression list on their own: what a suppressed entry covers, the
// list's file, how pages add up in the store, and a store file that cannot be used being set
// aside while the rows go to a new one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "analysis/page_scan.h"
#include "store/page_log.h"
#include "store/results_store.h"
#include "store/store_export.h"
#include "store/store_writer.h"
#include "store/suppression.h"

namespace tolvane {
namespace {

SuppressionList ListOf(std::initializer_list<const char*> typed) {
  SuppressionList list;
  for (const char* text : typed) {
    SuppressionList::Entry entry;
    std::string why;
    EXPECT_TRUE(SuppressionList::ParseTyped(text, &entry, &why)) << why;
    list.Add(entry);
  }
  return list;
}

TEST(SuppressionList, CoversTheAddressInAnyCaseAndADomainWithTheDomainsBelowIt) {
  SuppressionList list = ListOf({"Ann@Shop.test", "@secret.test"});
  SuppressionList::Entry hashed;
  ASSERT_TRUE(SuppressionList::ParseHash("  " + SuppressionList::HashOf("bob@shared.test") + "\r",
                                         &hashed));
  list.Add(hashed);
  const std::pair<const char*, bool> cases[] = {
      {"ann@shop.test", true},
      {"ANN@SHOP.TEST", true},
      {"anna@shop.test", false},
      {"x@secret.test", true},
      {"x@mail.Secret.test", true},
      {"x@notsecret.test", false},
      {"x@secret.test.other", false},
      {"Bob@Shared.test", true},
      {"bob@shared.test.example", false},
  };
  for (const auto& [address, suppressed] : cases) {
    EXPECT_EQ(list.Matches(address), suppressed) << address;
  }
  // The filter in front of the word filters drops them before any word is asked.
  const NoAddressFilter words;
  const SuppressingFilter filter(words, list);
  EXPECT_FALSE(filter.Judge("ANN@shop.test", {}).passes);
  EXPECT_TRUE(filter.Judge("anna@shop.test", {}).passes);

  for (const char* bad : {"", "ann", "ann@", "a b@c.test", "a@b@c.test", "@", "@nodot"}) {
    SuppressionList::Entry entry;
    std::string why;
    EXPECT_FALSE(SuppressionList::ParseTyped(bad, &entry, &why)) << bad;
  }
  SuppressionList::Entry entry;
  EXPECT_FALSE(SuppressionList::ParseHash("abc", &entry));
}

TEST(SuppressionList, ItsFileHoldsHashesOnlyIsPrivateAndRefusesALineItCannotRead) {
  QTemporaryDir dir;
  const QString path = SuppressionList::PathIn(dir.path());
  const SuppressionList list = ListOf({"ann@shop.test", "@secret.test"});
  std::string error;
  ASSERT_TRUE(list.Save(path, &error)) << error;
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_FALSE(text.contains("ann")) << text.data();
  EXPECT_FALSE(text.contains("secret")) << text.data();
  EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  SuppressionList read;
  ASSERT_TRUE(read.Load(path, &error)) << error;
  EXPECT_TRUE(read.Matches("ANN@shop.test"));
  EXPECT_TRUE(read.Matches("a@www.secret.test"));

  file.close();
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("address not-a-hash\n");
  file.close();
  EXPECT_FALSE(read.Load(path, &error));
  EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  EXPECT_TRUE(read.Empty());
}

std::vector<FoundAddress> Found(std::initializer_list<const char*> addresses) {
  std::vector<FoundAddress> found;
  for (const char* address : addresses) found.push_back({address, "text"});
  return found;
}

TEST(ResultsStore, KeepsTheFirstPageAndCountsEveryPageAnAddressIsSeenOn) {
  QTemporaryDir dir;
  ResultsStore store(StorePathIn(dir.path().toStdString()));
  ASSERT_FALSE(store.Open(false));  // nothing to open, nothing made
  ASSERT_FALSE(QFile::exists(QString::fromStdString(store.Path())));
  ASSERT_TRUE(store.Open(true)) << store.Problem();
  ASSERT_TRUE(
      store.RecordPage("p", "http://a.test/1", "One", Found({"a@a.test", "b@a.test"}), 2, 1000));
  // The stop number left b out of this page: only the first is taken.
  ASSERT_TRUE(
      store.RecordPage("p", "http://a.test/2", "Two", Found({"A@A.test", "c@a.test"}), 1, 2000));
  ASSERT_TRUE(store.RecordPage("p", "http://a.test/2", "Two", Found({"a@a.test"}), 1, 3000));
  ASSERT_TRUE(store.RecordPage("q", "http://q.test/", "Q", Found({"c@a.test"}), 1, 4000));

  std::vector<StoredRow> rows;
  ASSERT_TRUE(store.ForEachRow("p", std::nullopt, [&](const StoredRow& r) { rows.push_back(r); }));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].address, "a@a.test");
  EXPECT_EQ(rows[0].url, "http://a.test/1");
  EXPECT_EQ(rows[0].title, "One");
  EXPECT_EQ(rows[0].found, "text");
  EXPECT_EQ(rows[0].first_seen, 1000);
  EXPECT_EQ(rows[0].last_seen, 3000);
  EXPECT_EQ(rows[0].pages, 2);  // page 2 twice counts once
  EXPECT_EQ(rows[1].address, "b@a.test");

  rows.clear();
  ASSERT_TRUE(store.ForEachRow("", 1500, [&](const StoredRow& r) { rows.push_back(r); }));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].address, "c@a.test");
  EXPECT_EQ(rows[0].projects, "q");

  int64_t removed = 0;
  ASSERT_TRUE(store.RemoveSuppressed(ListOf({"@a.test"}), &removed));
  EXPECT_EQ(removed, 3);
  store.Close();
  // Overwritten, not only unlinked: no byte of the file holds a removed address.
  std::ifstream in(store.Path(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("@a.test"), std::string::npos);
}

// A crawl logs each page before its rows are shown and folds pages a batch at a time; whatever
// is logged when it dies is folded by whoever opens the store next, unless a live crawl still
// holds the log, and a record cut short at the end is left out, not misread.
TEST(PageLog, WhatALiveWriterLoggedIsNeverLostAndOnlyAFreeLogIsFolded) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string log_path = StorePathIn(folder) + ResultsStore::PageLogSuffix();
  auto rows_of = [&](ResultsStore& store) {
    std::vector<std::string> rows;
    EXPECT_TRUE(store.ForEachRow("p", std::nullopt, [&](const StoredRow& r) {
      rows.push_back(r.address + " " + r.found + " " + r.context);
    }));
    return rows;
  };
  {
    StoreWriter writer(folder, true);
    writer.SetProject("p");
    std::vector<FoundAddress> page = Found({"a@a.test", "b@a.test"});
    page[0].context = "write to a@a.test today";
    writer.RecordPage("http://a.test/1", "One", page, 2);
    writer.RecordPage("http://a.test/2", "Two", Found({"c@a.test"}), 1);
    // Logged, not folded yet; and while the writer lives, another opening leaves its log be.
    std::error_code why;
    EXPECT_GT(std::filesystem::file_size(log_path, why), 0u);
    ResultsStore reader(StorePathIn(folder));
    ASSERT_TRUE(reader.Open(false)) << reader.Problem();
    EXPECT_TRUE(rows_of(reader).empty());
    EXPECT_GT(std::filesystem::file_size(log_path, why), 0u);
    // The writer dies here without folding: as after a kill, its log holds the pages.
    std::ifstream in(log_path, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(log_path + ".copy", std::ios::binary) << kept;
  }
  // What a killed writer leaves: no store with its pages, a log holding them, and here half a
  // record more at its end.
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(StorePathIn(folder) + suffix);
  std::filesystem::rename(log_path + ".copy", log_path);
  {
    PageLog extra(log_path + ".extra");
    ASSERT_TRUE(extra.Take());
    ASSERT_TRUE(extra.Append({"p", "http://a.test/3", "Three", Found({"d@a.test"}), 5000}));
  }
  std::ifstream in(log_path + ".extra", std::ios::binary);
  const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(log_path, std::ios::binary | std::ios::app) << record.substr(0, record.size() - 3);

  ResultsStore store(StorePathIn(folder));
  ASSERT_TRUE(store.Open(true)) << store.Problem();
  EXPECT_EQ(rows_of(store), (std::vector<std::string>{"a@a.test text write to a@a.test today",
                                                      "b@a.test text ", "c@a.test text "}));
  std::error_code why;
  EXPECT_EQ(std::filesystem::file_size(log_path, why), 0u);
}

TEST(StoreExport, TimesAreUtcIsoAndDatesReadAsMidnight) {
  EXPECT_EQ(IsoTime(1781625845000), "2026-06-16T16:04:05Z");
  EXPECT_EQ(ParseIsoTime("2026-06-16T16:04:05Z"), 1781625845000);
  EXPECT_EQ(ParseIsoTime("2026-06-16"), 1781568000000);
  EXPECT_FALSE(ParseIsoTime("last week"));
  EXPECT_FALSE(ParseIsoTime("2026-13-01"));
}

// A sqlite3 shell holding the store locked until it is closed.
class Locker {
 public:
  explicit Locker(const std::string& path) {
    shell_.start("sqlite3", {QString::fromStdString(path)});
    shell_.waitForStarted();
    shell_.write(
        "PRAGMA locking_mode=EXCLUSIVE;BEGIN EXCLUSIVE;CREATE TABLE IF NOT EXISTS t(a);\n"
        ".print locked\n");
    while (!shell_.readAllStandardOutput().contains("locked") && shell_.waitForReadyRead(10000)) {
    }
  }
  ~Locker() {
    shell_.closeWriteChannel();
    shell_.waitForFinished(10000);
  }

 private:
  QProcess shell_;
};

TEST(StoreWriter, ADamagedOrLockedStoreIsSetAsideWithTheReasonAndThePageGoesToANewOne) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    const char* aside;  // how the file set aside is named
    const char* said;
  };
  const Case cases[] = {
      {"garbage",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
       },
       ".damaged-", "not a database"},
      {"truncated",
       [](const std::string& path) {
         {
           ResultsStore full(path);
           ASSERT_TRUE(full.Open(true));
           std::vector<FoundAddress> many;
           for (int i = 0; i < 3000; ++i)
             many.push_back({"x" + std::to_string(i) + "@a.test", "text"});
           ASSERT_TRUE(full.RecordPage("p", "http://a.test/", "", many, many.size(), 1));
         }
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
       },
       ".damaged-", "truncated"},
      {"locked", [](const std::string&) {}, ".locked-", "locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const std::string path = StorePathIn(dir.path().toStdString());
    c.spoil(path);
    std::unique_ptr<Locker> locker;
    if (std::string(c.name) == "locked") locker = std::make_unique<Locker>(path);

    StoreWriter writer(dir.path().toStdString(), true);
    std::vector<std::string> told;
    writer.Told = [&](const std::string& message) { told.push_back(message); };
    writer.SetProject("p");
    writer.RecordPage("http://a.test/", "A", Found({"kept@a.test"}), 1);
    locker.reset();

    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(c.said), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("set aside as " + writer.SetAsidePath()), std::string::npos);
    EXPECT_NE(writer.SetAsidePath().find(c.aside), std::string::npos) << writer.SetAsidePath();
    EXPECT_TRUE(std::filesystem::exists(writer.SetAsidePath()));
    EXPECT_FALSE(writer.GivenUp());

    std::vector<std::string> rows;
    ASSERT_TRUE(writer.store().ForEachRow(
        "p", std::nullopt, [&](const StoredRow& row) { rows.push_back(row.address); }));
    EXPECT_EQ(rows, std::vector<std::string>{"kept@a.test"});
  }
}

// The times are written by hand, not by the C library: the same text for every kind of day.
TEST(StoreExport, TimesWrittenByHandMatchTheCLibrary) {
  const int64_t day = 86400000;
  const int64_t cases[] = {
      0,                    // 1970-01-01
      -1000,                // the last second of 1969
      951782399999,         // 2000-02-28T23:59:59.999
      951782400000,         // 2000-02-29, a leap day of a 400th year
      951782400000 + day,   // 2000-03-01
      4107456000000 + day,  // 2100-03-01: no leap day that year
      1798761599999,        // the last millisecond of 2026
      1798761600000,        // 2027-01-01
      253402300799000,      // 9999-12-31T23:59:59
      253402300800000,      // the year 10000: five digits
  };
  for (const int64_t ms : cases) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char expected[48];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &utc);
    EXPECT_EQ(IsoTime(ms), expected) << ms;
  }
}

// A project holding most of the store is read in one pass over the table, a small one through
// its index: either way its rows, and only its rows, in the order they were first found.
TEST(ResultsStore, AProjectsRowsComeInTheOrderFoundWhateverItsShareOfTheStore) {
  QTemporaryDir dir;
  ResultsStore store(StorePathIn(dir.path().toStdString()));
  ASSERT_TRUE(store.Open(true)) << store.Problem();
  std::vector<std::string> big, small;
  for (int i = 0; i < 60; ++i) {
    // Keys out of alphabetical order, so the index order is not the order found.
    const std::string address = "z" + std::to_string(97 - i) + "@a.test";
    const bool to_small = i % 10 == 3;
    (to_small ? small : big).push_back(address);
    std::vector<FoundAddress> page = {{address, "text"}};
    ASSERT_TRUE(store.RecordPage(to_small ? "small" : "big", "http://a.test/" + std::to_string(i),
                                 "", page, 1, 1000 + i));
  }
  for (const auto& [project, expected] : {std::pair{"big", big}, std::pair{"small", small}}) {
    std::vector<std::string> rows;
    ASSERT_TRUE(store.ForEachRow(project, std::nullopt,
                                 [&](const StoredRow& r) { rows.push_back(r.address); }));
    EXPECT_EQ(rows, expected) << project;
    rows.clear();
    ASSERT_TRUE(
        store.ForEachRow(project, 1029, [&](const StoredRow& r) { rows.push_back(r.address); }));
    EXPECT_EQ(rows, std::vector<std::string>(
                        expected.end() - (project == std::string("big") ? 27 : 3), expected.end()))
        << project;
  }
}

// A writer keeps the rows it met by id; another process removing one of them (forget,
// suppress) while the writer lives makes the next sighting a new row, with no page left over.
TEST(ResultsStore, ARowRemovedByAnotherProcessIsMadeAgainOnItsNextSighting) {
  QTemporaryDir dir;
  const std::string path = StorePathIn(dir.path().toStdString());
  ResultsStore writer(path);
  ASSERT_TRUE(writer.Open(true)) << writer.Problem();
  ASSERT_TRUE(
      writer.RecordPage("p", "http://a.test/1", "One", Found({"x@a.test", "y@a.test"}), 2, 1000));
  {
    ResultsStore other(path);
    ASSERT_TRUE(other.Open(false)) << other.Problem();
    int64_t removed = 0;
    ASSERT_TRUE(other.RemoveSuppressed(ListOf({"x@a.test"}), &removed));
    ASSERT_EQ(removed, 1);
  }
  ASSERT_TRUE(
      writer.RecordPage("p", "http://a.test/2", "Two", Found({"X@a.test", "y@a.test"}), 2, 2000));
  std::vector<std::string> rows;
  ASSERT_TRUE(writer.ForEachRow("p", std::nullopt, [&](const StoredRow& r) {
    rows.push_back(r.address + " " + r.url + " " + std::to_string(r.first_seen) + " " +
                   std::to_string(r.last_seen) + " " + std::to_string(r.pages));
  }));
  EXPECT_EQ(rows, (std::vector<std::string>{"y@a.test http://a.test/1 1000 2000 2",
                                            "X@a.test http://a.test/2 2000 2000 1"}));
  writer.Close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* orphans = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT count(*) FROM seen_on WHERE finding NOT IN "
                               "(SELECT id FROM findings)",
                               -1, &orphans, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(orphans), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(orphans, 0), 0);
  sqlite3_finalize(orphans);
  sqlite3_close(db);
}

// The log's file keeps room ahead of its records; what a fold cleared never reads again,
// letting go of the log leaves only the records not yet folded, and a writer taking a log
// another one was killed writing adds to its whole records.
TEST(PageLog, AClearedLogReadsOnlyWhatCameAfterAndATakenLogAddsToItsWholeRecords) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/log";
  const auto page = [](const char* url, const char* address) {
    return LoggedPage{"p", url, "", Found({address}), 1};
  };
  const auto urls = [&] {
    std::vector<std::string> read;
    for (const LoggedPage& logged : PageLog(path).Read()) read.push_back(logged.url);
    return read;
  };
  PageLog log(path);
  ASSERT_TRUE(log.Take());
  for (const char* url : {"http://a.test/1", "http://a.test/2", "http://a.test/3"})
    ASSERT_TRUE(log.Append(page(url, "a@a.test")));
  EXPECT_EQ(urls(),
            (std::vector<std::string>{"http://a.test/1", "http://a.test/2", "http://a.test/3"}));
  ASSERT_TRUE(log.Clear());
  ASSERT_TRUE(log.Append(page("http://b.test/1", "b@b.test")));
  // Read as a killed writer leaves it: the new record (as long as an old one), then what the
  // old ones were cleared to.
  EXPECT_EQ(urls(), std::vector<std::string>{"http://b.test/1"});
  std::ifstream in(path, std::ios::binary);
  const std::string killed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string one;
  PageLog::Encode("p", "http://b.test/1", "", 1, Found({"b@b.test"}).data(), 1, &one);
  ASSERT_GT(killed.size(), one.size());
  log.Release();
  EXPECT_EQ(std::filesystem::file_size(path), one.size());
  EXPECT_EQ(urls(), std::vector<std::string>{"http://b.test/1"});

  // The next writer after a kill (room and half a record left at the end) logs after the whole
  // records, where a reader finds its own.
  std::ofstream(path, std::ios::binary)
      << killed.substr(0, one.size()) << one.substr(0, 9) << killed.substr(one.size());
  ASSERT_TRUE(log.Take());
  ASSERT_TRUE(log.Append(page("http://c.test/1", "c@c.test")));
  EXPECT_EQ(urls(), (std::vector<std::string>{"http://b.test/1", "http://c.test/1"}));
  ASSERT_TRUE(log.Clear());
  log.Release();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

}  // namespace
}  // namespace tolvane
