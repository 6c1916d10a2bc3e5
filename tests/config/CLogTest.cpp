// The run log: line format, truncation on open, level filtering, concurrent writers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "config/CLog.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Every test leaves the process-wide log closed.
class CLogTest : public ::testing::Test {
 protected:
  void TearDown() override { CLog::Instance().Close(); }
  TempDir dir;
};

// "MM/DD/YY HH:MM:SS" followed by a tab.
bool StartsWithStamp(const std::string& line) {
  const std::string shape = "dd/dd/dd dd:dd:dd\t";
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

// The support report sends the runs before the last: each open keeps the earlier run's log, the
// newest as ".1", up to kPreviousLogs; the open that continues the server check before a run does not.
TEST_F(CLogTest, OpeningKeepsTheEarlierRunsLogsButNotTheCheckThatStartsTheSameRun) {
  const std::string path = dir.File("Sync.log");
  CLog& log = CLog::Instance();
  for (int run = 1; run <= CLog::kPreviousLogs + 2; ++run) {
    ASSERT_TRUE(log.Open(path, LOG_DEBUG));
    log.Write("Run", LOG_DEBUG, "run " + std::to_string(run));
    log.Write("CheckServer", LOG_DEBUG, "End");
    // The run goes on after its check: the check's log is the run's own.
    ASSERT_TRUE(log.Open(path, LOG_DEBUG));
    log.Write("SyncDatabase", LOG_DEBUG, "run " + std::to_string(run) + " synchronized");
  }
  log.Close();
  EXPECT_NE(ReadFileBytes(path).find("run 6 synchronized"), std::string::npos);
  for (int number = 1; number <= CLog::kPreviousLogs; ++number) {
    const std::string kept = ReadFileBytes(path + "." + std::to_string(number));
    EXPECT_NE(kept.find("run " + std::to_string(6 - number) + " synchronized"), std::string::npos) << number << ": " << kept;
  }
  EXPECT_FALSE(std::filesystem::exists(path + "." + std::to_string(CLog::kPreviousLogs + 1)));
  // An empty log is no run worth keeping.
  ASSERT_TRUE(log.Open(path, LOG_ERROR));
  ASSERT_TRUE(log.Open(path, LOG_ERROR));
  log.Close();
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_NE(ReadFileBytes(path + ".1").find("run 6 synchronized"), std::string::npos);
  EXPECT_NE(ReadFileBytes(path + ".2").find("run 5 synchronized"), std::string::npos);
}

}  // namespace

TEST_F(CLogTest, LineHoldsDateTimeOperationLevelAndMessageSeparatedByTabs) {
  const std::string path = dir.File("Sync.log");
  ASSERT_TRUE(CLog::Instance().Open(path, LOG_DEBUG));
  LogDebug("CChangeLog::CheckUpdate", "Begin");
  LogError("SyncDatabase", -42);
  CLog::Instance().Write("Op", LOG_DEBUG, u"Grüße 日本");
  const std::string text = ReadFileBytes(path);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_TRUE(StartsWithStamp(line)) << line;
  EXPECT_EQ(lines[0].substr(18), "CChangeLog::CheckUpdate\tDebug\tBegin");
  EXPECT_EQ(lines[1].substr(18), "SyncDatabase\tERROR\t-42");
  EXPECT_EQ(lines[2].substr(18), "Op\tDebug\tGrüße 日本");
}

TEST_F(CLogTest, OpeningAgainDiscardsThePreviousContent) {
  const std::string path = dir.File("Sync.log");
  ASSERT_TRUE(CLog::Instance().Open(path, LOG_DEBUG));
  LogDebug("Op", "first run");
  ASSERT_TRUE(CLog::Instance().Open(path, LOG_DEBUG));
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST_F(CLogTest, TheFileIsTheUsersAloneAndNoLineCarriesACredentialOfAnAddress) {
  const std::string path = dir.File("Sync.log");
  WriteFileBytes(path, "an older log");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(CLog::Instance().Open(path, LOG_DEBUG));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  LogError("Updater::DownloadUpdate", "https://anna:s3cret@example.test/p.tgz: refused");
  EXPECT_NE(ReadFileBytes(path).find("\thttps://********@example.test/p.tgz: refused"), std::string::npos) << ReadFileBytes(path);
}

TEST_F(CLogTest, MessagesAboveTheConfiguredLevelAreNotWritten) {
  const std::string path = dir.File("Sync.log");
  ASSERT_TRUE(CLog::Instance().Open(path, LOG_ERROR));
  LogDebug("Op", "hidden");
  LogError("Op", "shown");
  const auto lines = Lines(ReadFileBytes(path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tERROR\tshown"), std::string::npos);
}

TEST_F(CLogTest, EachLineIsOnDiskAsSoonAsItIsWritten) {
  const std::string path = dir.File("Sync.log");
  ASSERT_TRUE(CLog::Instance().Open(path, LOG_DEBUG));
  LogDebug("Op", "now");
  EXPECT_EQ(Lines(ReadFileBytes(path)).size(), 1u);  // read while the log is still open
}

TEST_F(CLogTest, FailedOpenLeavesTheLogClosedAndSilent) {
  const std::string path = dir.File("Sync.log");
  ASSERT_TRUE(CLog::Instance().Open(path, LOG_DEBUG));
  EXPECT_FALSE(CLog::Instance().Open(dir.File("missing/Sync.log"), LOG_DEBUG));
  EXPECT_FALSE(CLog::Instance().IsOpen());
  LogError("Op", "lost");
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST_F(CLogTest, TwoThreadsWriteWholeLines) {
  const std::string path = dir.File("Sync.log");
  ASSERT_TRUE(CLog::Instance().Open(path, LOG_DEBUG));
  auto writer = [](const char* operation) {
    for (int i = 0; i < 500; ++i) LogDebug(operation, std::string(100, 'x') + std::to_string(i));
  };
  std::thread first(writer, "UiThread");
  std::thread second(writer, "Worker");
  first.join();
  second.join();
  const auto lines = Lines(ReadFileBytes(path));
  ASSERT_EQ(lines.size(), 1000u);
  int ui = 0, worker = 0;
  for (const auto& line : lines) {
    ASSERT_TRUE(StartsWithStamp(line)) << line;
    const std::string rest = line.substr(18);
    const bool fromUi = rest.rfind("UiThread\tDebug\t" + std::string(100, 'x'), 0) == 0;
    const bool fromWorker = rest.rfind("Worker\tDebug\t" + std::string(100, 'x'), 0) == 0;
    ASSERT_TRUE(fromUi || fromWorker) << line;
    (fromUi ? ui : worker)++;
  }
  EXPECT_EQ(ui, 500);
  EXPECT_EQ(worker, 500);
}
